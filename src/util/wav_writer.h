#pragma once
// Writes a canonical 44-byte-header RIFF/WAVE file in one go.
#include <cstdint>

namespace adec::util {

// format: at least 16 bytes, the standard PCM format block (only its first 16 bytes are written).
// True when every part of the file was written completely.
bool WriteWavFile(const char* path, const void* format, const void* pcm, int32_t dataSize);

// Fills a 16-byte PCM format block (format tag 1) for 16-bit samples.
void MakePcmFormat16(uint8_t out[16], int channels, int sampleRate);

}  // namespace adec::util
