#pragma once
// A whole one-channel decode handed over piece by piece instead of held in memory.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace adec::facade {

// Decodes the file at `path` to one channel (as DecodeToMemory does) and hands the PCM, 16-bit
// little-endian bytes, to `take` as it comes; `take` returning false stops the decode. True
// when the whole decode succeeded.
bool DecodeMonoStream(const char* path, const std::function<bool(const uint8_t* pcm, size_t bytes)>& take);

}  // namespace adec::facade
