#pragma once
// Builds well-formed AAC containers around fuzzed contents, so that the mutations reach the
// decoder's configuration and frame parsing instead of stopping at container checks:
//   'S' profile/rate byte, channel byte, then frames          -> an ADTS stream
//   'M' config length, AudioSpecificConfig, then frames       -> an MP4 file with one AAC track
// where each frame is a 2-byte big-endian length and that many bytes (cut at the input's end).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace adec_fuzz {

// The container for a structured input, or an empty vector when the input is a file as it is.
std::vector<uint8_t> BuildAacContainer(const uint8_t* data, size_t size);

}  // namespace adec_fuzz
