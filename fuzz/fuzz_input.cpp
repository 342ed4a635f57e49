#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace adec_fuzz {
namespace {

const std::string& ScratchDir() {
    static const std::string dir = [] {
        std::string tmpl = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/adec-fuzz-XXXXXX");
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        static std::string made = tmpl;
        std::atexit([] { rmdir(made.c_str()); });
        return tmpl;
    }();
    return dir;
}

}  // namespace

std::string ScratchPath(const char* name) { return ScratchDir() + "/" + name; }

InputFile::InputFile(const uint8_t* data, size_t size, const char* extension)
    : path_(ScratchPath("input") + extension) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) return;
    ok_ = std::fwrite(data, 1, size, f) == size;
    ok_ = std::fclose(f) == 0 && ok_;
}

InputFile::~InputFile() { std::remove(path_.c_str()); }

void FailedCheck(const char* condition, const char* file, int line) {
    dprintf(STDERR_FILENO, "adec fuzz check failed: %s at %s:%d\n", condition, file, line);
    __builtin_trap();
}

void PinDecoderModule() {
    if (dlopen("libmpglib.so", RTLD_NOW | RTLD_NODELETE) == nullptr) std::abort();
}

void SilenceLibraryDiagnostics() {
    if (FILE* null = std::fopen("/dev/null", "w")) stderr = null;
}

}  // namespace adec_fuzz

// libvorbisfile 1.3.7 loses the serial-number list of a chained file whose later link has
// damaged headers when ov_open fails (8 bytes a link; tests/robustness/regressions/
// vorbisfile-open-leak.ogg), and with some damaged chains the header records (vorbis_info,
// codebooks) that libvorbis allocated for it inside ov_open. Nothing of ours holds that memory.
// The fast unwinder stops in libvorbis (no frame pointers) before it reaches libvorbisfile, so
// libvorbis is named too; we never call its allocating functions ourselves.
// libopusfile 0.12 likewise loses what it allocated for a damaged chain when op_open fails (a
// plain op_open_memory of tests/robustness/regressions/opusfile-open-leak.opus, with nothing of
// ours in the process, leaks 242 bytes); our Opus reader releases what op_open returns.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile.so\nleak:libvorbis.so\nleak:libopusfile.so\n";
}
