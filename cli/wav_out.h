#pragma once
// A 16-bit PCM WAV file of the program's own (the library writes only whole-file WAVs).
#include <cstdint>
#include <string>

namespace adec_cli {

// Writes `bytes` of 16-bit little-endian PCM behind a 44-byte header; false on any write error.
bool WritePcmWav(const std::string& path, const uint8_t* pcm, uint32_t bytes, uint32_t rate, uint16_t channels);

// True when the file at `path` is as long as its WAV header and data chunk say (sizes modulo 4 GiB), or
// is not a regular file (a pipe or device cannot be checked). The library's whole-file decodes
// of some formats report success even when their output could not be created or written.
bool WavOutputComplete(const std::string& path);

}  // namespace adec_cli
