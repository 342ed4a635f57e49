#pragma once
// MPEG audio frame headers: validity, fields and frame length.
#include <cstdint>

namespace adec::mp3 {

// What is kept of one 4-byte frame header.
struct TMpegFrameHeader {
    int channels = 0;      // 1 for single channel, else 2
    int lsf = 0;           // 0 MPEG-1; 1 MPEG-2 and MPEG-2.5
    int mpeg25 = 0;        // 1 for MPEG-2.5
    int layer = 0;         // 1, 2 or 3
    int rateIndex = 0;     // into kSampleRates
    int bitrateIndex = 0;  // 0 to 14
    uint32_t frameLength = 0;  // bytes, the header included
};

inline constexpr int kSampleRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
// The longest frame any header can describe (Layer II, 160 kbit/s at 8000 Hz, padded).
inline constexpr uint32_t kMaxFrameLength = 2881;

// kbit/s for (lsf, layer, bitrate index); index 0 (free format) gives 0.
int BitrateKbps(int lsf, int layer, int bitrateIndex);
bool IsValidHeader(const uint8_t bytes[4]);
// Fills `out` from a valid header; false (and `out` untouched) otherwise.
bool ParseHeader(const uint8_t bytes[4], TMpegFrameHeader& out);

}  // namespace adec::mp3
