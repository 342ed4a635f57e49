// Frame header validity, fields and lengths.
#include "mp3/frame_header.h"

#include <gtest/gtest.h>

namespace adec::mp3 {
namespace {

struct LengthCase {
    uint8_t bytes[4];
    int layer, lsf, mpeg25, rate, channels, kbps;
    uint32_t length;
};

TEST(FrameHeader, FieldsAndLengths) {
    const LengthCase cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 3, 0, 0, 44100, 2, 128, 417},   // MPEG-1 Layer III 128k
        {{0xFF, 0xFB, 0x92, 0x00}, 3, 0, 0, 44100, 2, 128, 418},   // the same, padded
        {{0xFF, 0xFB, 0x94, 0xC0}, 3, 0, 0, 48000, 1, 128, 384},   // 48 kHz, single channel
        {{0xFF, 0xE3, 0x18, 0xC0}, 3, 1, 1, 8000, 1, 8, 72},       // MPEG-2.5 at 8 kHz, 8k
        {{0xFF, 0xF3, 0x40, 0x40}, 3, 1, 0, 22050, 2, 32, 104},    // MPEG-2 22.05 kHz, 32k
        {{0xFF, 0xF5, 0xEA, 0x00}, 2, 1, 0, 16000, 2, 160, 1441},  // MPEG-2 Layer II, padded
        {{0xFF, 0xE5, 0xEA, 0x00}, 2, 1, 1, 8000, 2, 160, 2881},   // the longest frame there is
        {{0xFF, 0xFF, 0x90, 0x00}, 1, 0, 0, 44100, 2, 288, 312},   // Layer I: 4-byte slots
        {{0xFF, 0xFB, 0x02, 0x00}, 3, 0, 0, 44100, 2, 0, 1},       // free format passes, length from padding
    };
    for (const auto& c : cases) {
        TMpegFrameHeader h;
        ASSERT_TRUE(ParseHeader(c.bytes, h)) << c.length;
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.lsf, c.lsf);
        EXPECT_EQ(h.mpeg25, c.mpeg25);
        EXPECT_EQ(kSampleRates[h.rateIndex], c.rate);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(BitrateKbps(h.lsf, h.layer, h.bitrateIndex), c.kbps);
        EXPECT_EQ(h.frameLength, c.length);
        EXPECT_LE(h.frameLength, kMaxFrameLength);
    }
}

TEST(FrameHeader, InvalidHeaders) {
    const uint8_t bad[][4] = {
        {0xFF, 0xDB, 0x90, 0x00},  // sync is 11 bits
        {0xFE, 0xFB, 0x90, 0x00},
        {0xFF, 0xEB, 0x90, 0x00},  // reserved version 01
        {0xFF, 0xF9, 0x90, 0x00},  // reserved layer 00
        {0xFF, 0xFB, 0xF0, 0x00},  // bitrate index 15
        {0xFF, 0xFB, 0x9C, 0x00},  // sampling frequency 3
    };
    for (const auto& b : bad) {
        TMpegFrameHeader h;
        h.layer = 7;
        EXPECT_FALSE(IsValidHeader(b));
        EXPECT_FALSE(ParseHeader(b, h));
        EXPECT_EQ(h.layer, 7) << "left untouched";
    }
}

}  // namespace
}  // namespace adec::mp3
