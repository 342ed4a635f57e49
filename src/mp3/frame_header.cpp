/*
 * Turns the four bytes of an MPEG audio header into fields and a frame length in bytes.
 * ParseHeader first rejects reserved bit patterns through IsValidHeader, so the table lookups and
 * the division by the sampling rate that follow stay in range. Nothing is kept between calls.
 */
#include "mp3/frame_header.h"

namespace adec::mp3 {
namespace {

// kbit/s by [lsf][layer - 1][bitrate index]: ISO/IEC 11172-3 and, for the low sampling
// frequencies (MPEG-2 and MPEG-2.5 alike), ISO/IEC 13818-3.
constexpr int kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

uint32_t HeaderWord(const uint8_t b[4]) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

uint32_t FrameLength(const TMpegFrameHeader& h, uint32_t padding) {
    const uint32_t kbps = static_cast<uint32_t>(BitrateKbps(h.lsf, h.layer, h.bitrateIndex));
    const uint32_t rate = static_cast<uint32_t>(kSampleRates[h.rateIndex]);
    switch (h.layer) {
        case 1: return (12000 * kbps / rate + padding) * 4;
        case 2: return 144000 * kbps / rate + padding;
        default: return 144000 * kbps / (rate << h.lsf) + padding;
    }
}

}  // namespace

int BitrateKbps(int lsf, int layer, int bitrateIndex) {
    if (lsf < 0 || lsf > 1 || layer < 1 || layer > 3 || bitrateIndex < 0 || bitrateIndex > 14) return 0;
    return kBitrates[lsf][layer - 1][bitrateIndex];
}

bool IsValidHeader(const uint8_t bytes[4]) {
    const uint32_t h = HeaderWord(bytes);
    return (h & 0xFFE00000u) == 0xFFE00000u && ((h >> 19) & 3) != 1 && ((h >> 17) & 3) != 0 &&
           ((h >> 12) & 15) != 15 && ((h >> 10) & 3) != 3;
}

bool ParseHeader(const uint8_t bytes[4], TMpegFrameHeader& out) {
    if (!IsValidHeader(bytes)) return false;
    const uint32_t h = HeaderWord(bytes);
    const uint32_t version = (h >> 19) & 3;
    TMpegFrameHeader f;
    f.lsf = version == 3 ? 0 : 1;
    f.mpeg25 = version == 0 ? 1 : 0;
    // The layer bits count downwards: 3 is Layer I, 1 is Layer III.
    f.layer = 4 - static_cast<int>((h >> 17) & 3);
    f.bitrateIndex = static_cast<int>((h >> 12) & 15);
    // Each version owns three entries of kSampleRates; MPEG-2 with rate bits 1 gives index 4,
    // 24000 Hz.
    f.rateIndex = static_cast<int>((h >> 10) & 3) + (f.mpeg25 ? 6 : f.lsf ? 3 : 0);
    f.channels = ((h >> 6) & 3) == 3 ? 1 : 2;
    // Comes last because FrameLength reads the fields set above.
    f.frameLength = FrameLength(f, (h >> 9) & 1);
    out = f;
    return true;
}

}  // namespace adec::mp3
