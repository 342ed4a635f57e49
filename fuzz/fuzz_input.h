#pragma once
// Helpers shared by the fuzz targets.
#include <cstddef>
#include <cstdint>
#include <string>

namespace adec_fuzz {

// The fuzz input as a file named with the given extension, in a scratch folder made once per
// process (in memory when /dev/shm is there); removed when it goes out of scope.
class InputFile {
public:
    InputFile(const uint8_t* data, size_t size, const char* extension);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const char* path() const { return path_.c_str(); }
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

// A path in the scratch folder for an output file.
std::string ScratchPath(const char* name);

// The branches report bad input on standard error, which would drown the fuzzer's own
// report: their messages go to /dev/null (the sanitizers write to the descriptor directly).
void SilenceLibraryDiagnostics();

// Loads the MP3 decoder module for the life of the process. The library loads and unloads it
// around each decode; its coverage counters must stay mapped for the fuzzer, which clears them
// before every run.
void PinDecoderModule();

// Names the broken check on the standard error descriptor and stops the run with a crash
// the fuzzer records.
[[noreturn]] void FailedCheck(const char* condition, const char* file, int line);

// Stops the run when a result breaks its contract.
#define ADEC_FUZZ_CHECK(cond)                                                   \
    do {                                                                        \
        if (!(cond)) ::adec_fuzz::FailedCheck(#cond, __FILE__, __LINE__);       \
    } while (0)

}  // namespace adec_fuzz
