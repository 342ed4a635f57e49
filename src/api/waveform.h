#pragma once
// The waveform of ProcessFileWLF: kept samples and counts of their local extrema.
#include <cstddef>
#include <cstdint>

namespace adec::api {

struct ExtremaCounts {
    int32_t maxima = 0;
    int32_t minima = 0;
};

// Counts, over every three consecutive samples (a, b, c), a rise then a flat or falling
// step (a < b >= c) as a maximum, else a fall then a flat or rising step (a > b <= c)
// as a minimum.
ExtremaCounts CountExtrema(const int16_t* samples, size_t n);

// Takes n samples of `width` bytes (2: signed 16-bit little-endian; 1: unsigned byte
// stored as is) every `step` bytes from pcm.
void KeepSamples(const uint8_t* pcm, size_t n, int width, size_t step, int16_t* out);

}  // namespace adec::api
