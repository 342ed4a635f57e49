#include "mp3/mp3_module.h"

#include <atomic>

namespace adec::mp3 {
namespace {

using InitFn = int (*)(void*);
using ExitFn = void (*)(void*);
using DecodeFn = int (*)(void*, const char*, int, char*, int, int*);

constexpr char kModuleName[] = "libmpglib.so";

// Process-wide, set by the one look-up.
std::atomic<InitFn> gInitMP3{nullptr};
std::atomic<ExitFn> gExitMP3{nullptr};
std::atomic<DecodeFn> gDecodeMP3{nullptr};

template <typename Fn>
Fn EntryPoint(const platform::Module& module, const char* name) {
    return reinterpret_cast<Fn>(module.Symbol(name));
}

// Loads the module and looks up its entry points; true when all three are there. The module
// is never unloaded (a decode on another thread may be using it).
bool LoadOnce() {
    static platform::Module* const library = new platform::Module();
    if (!library->Load(kModuleName)) return false;
    auto init = EntryPoint<InitFn>(*library, "_InitMP3");
    auto exit = EntryPoint<ExitFn>(*library, "_ExitMP3");
    auto decode = EntryPoint<DecodeFn>(*library, "_decodeMP3");
    if (init == nullptr || exit == nullptr || decode == nullptr) return false;
    gInitMP3.store(init);
    gExitMP3.store(exit);
    gDecodeMP3.store(decode);
    return true;
}

}  // namespace

bool Mp3Module::Bind() {
    static const bool available = LoadOnce();
    bound_ = available;
    return bound_;
}

void Mp3Module::Init(void* state) { gInitMP3.load()(state); }

void Mp3Module::Exit(void* state) { gExitMP3.load()(state); }

int Mp3Module::Decode(void* state, const unsigned char* input, int length, unsigned char* output, int size, int* done) {
    return gDecodeMP3.load()(state, reinterpret_cast<const char*>(input), length, reinterpret_cast<char*>(output), size,
                             done);
}

}  // namespace adec::mp3
