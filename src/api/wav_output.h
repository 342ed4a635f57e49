#pragma once
// Writing a decoded result as a WAV file for the exports: the output is checked against
// the input, a regular (or new) file is written under a temporary name beside it and
// renamed into place when complete, anything else (a pipe, a terminal) is written directly.
#include <cstddef>
#include <cstdint>
#include <span>

namespace adec::api {

// The format chunk's body: 16 bytes for a plain PCM header, 40 for the extensible one.
struct WavFormat {
    uint8_t bytes[40];
    size_t size;
};

// The 16-byte PCM format of 16-bit samples.
WavFormat PlainFormat16(int channels, int sampleRate);

// ADEC_OK, ADEC_E_SAME_FILE, or ADEC_E_WRITE with the system's reason in `sysError`.
int WriteWavOutput(const char* inPath, const char* outPath, const WavFormat& format, std::span<const uint8_t> pcm,
                   int& sysError);

// True when both paths name the same file (device and inode); false when either does not exist.
bool SameFile(const char* a, const char* b);

}  // namespace adec::api
