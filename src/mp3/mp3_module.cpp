/*
 * Loads the decoder library at run time and forwards calls to it through process-wide function
 * pointers. Bind must have stored these before Init, Decode or Exit is called, since they are
 * called without a null check. The decoder state stays with the caller and is passed in each time.
 */
#include "mp3/mp3_module.h"

#include <atomic>

namespace adec::mp3 {
namespace {

using InitFn = int (*)(void*);
using ExitFn = void (*)(void*);
using DecodeFn = int (*)(void*, const char*, int, char*, int, int*);

constexpr char kModuleName[] = "libmpglib.so";

// Process-wide, rewritten by every successful lookup.
std::atomic<InitFn> gInitMP3{nullptr};
std::atomic<ExitFn> gExitMP3{nullptr};
std::atomic<DecodeFn> gDecodeMP3{nullptr};

template <typename Fn>
Fn EntryPoint(const platform::Module& module, const char* name) {
    return reinterpret_cast<Fn>(module.Symbol(name));
}

}  // namespace

bool Mp3Module::Bind() {
    if (library_.IsLoaded()) return true;
    if (!library_.Load(kModuleName)) return false;
    auto init = EntryPoint<InitFn>(library_, "_InitMP3");
    auto exit = EntryPoint<ExitFn>(library_, "_ExitMP3");
    auto decode = EntryPoint<DecodeFn>(library_, "_decodeMP3");
    // A symbol that was not found leaves the pointer from an earlier lookup in place instead of
    // replacing it with null.
    if (init != nullptr) gInitMP3.store(init);
    if (exit != nullptr) gExitMP3.store(exit);
    if (decode != nullptr) gDecodeMP3.store(decode);
    return init != nullptr && exit != nullptr && decode != nullptr;
}

void Mp3Module::Init(void* state) { gInitMP3.load()(state); }

void Mp3Module::Exit(void* state) { gExitMP3.load()(state); }

// The casts only match the module's char signature; return code and done reach the caller
// unchanged.
int Mp3Module::Decode(void* state, const unsigned char* input, int length, unsigned char* output, int size, int* done) {
    return gDecodeMP3.load()(state, reinterpret_cast<const char*>(input), length, reinterpret_cast<char*>(output), size,
                             done);
}

}  // namespace adec::mp3
