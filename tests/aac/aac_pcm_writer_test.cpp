// The in-memory WAV header and the sample layout of the PCM writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "aac/aac_pcm_writer.h"
#include "util/endian.h"

namespace {

using adec::aac::TAacPcmWriter;
using adec::util::GetLE16;
using adec::util::GetLE32;

// Drives the writer through its life and checks the bytes it leaves behind. OpenPcmWriter puts a
// header with zero sizes into the block, AppendPcm adds samples to a separate buffer and not to
// the block, and ClosePcmWriter brings the sizes up to date from sampleCount, so final sizes may
// be read only after closing. Header owns the block and releases it with free, which also accepts
// the null pointer it starts with. Its two readers take byte offsets into the block and expect
// little-endian values.
struct Header {
    tDataBlock block{0, nullptr};
    ~Header() { std::free(block.Data); }
    uint32_t U32(int at) const { return GetLE32(block.Data + at); }
    uint16_t U16(int at) const { return GetLE16(block.Data + at); }
};

TEST(AacPcmWriter, PlainHeaderDescribesTheCountedSamples) {
    struct Case {
        bool mono;
        uint32_t channels, dataBytes, byteRate, blockAlign;
    };
    // Both cases count 2048000 interleaved samples. As stereo that is 4096000 bytes at 176400
    // bytes per second; as mono one sample of each pair remains, so the data size, byte rate and
    // block size are halved.
    for (Case c : {Case{false, 2, 1000 * 2048 * 2, 44100 * 4, 4}, Case{true, 1, 2048000, 88200, 2}}) {
        Header h;
        auto w = adec::aac::OpenPcmWriter(&h.block, 44100, 2, adec::aac::kOutputFormat16Bit, 0, c.mono);
        ASSERT_TRUE(w.has_value());
        ASSERT_EQ(h.block.Length, 44);
        EXPECT_EQ(h.U32(40), 0u);  // before any frame
        // The RIFF size leaves out its own first 8 bytes, so a bare 44-byte header gives 36.
        EXPECT_EQ(h.U32(4), 36u);
        // Setting the count directly spares the test from appending 2048000 real samples.
        w->sampleCount = 1000 * 2048;
        adec::aac::ClosePcmWriter(*w, &h.block, c.mono);
        ASSERT_EQ(h.block.Length, 44);
        EXPECT_EQ(std::memcmp(h.block.Data, "RIFF", 4), 0);
        EXPECT_EQ(std::memcmp(h.block.Data + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(h.U32(16), 16u);
        EXPECT_EQ(h.U16(20), 1);
        EXPECT_EQ(h.U16(22), c.channels);
        EXPECT_EQ(h.U32(24), 44100u);
        EXPECT_EQ(h.U32(28), c.byteRate);
        EXPECT_EQ(h.U16(32), c.blockAlign);
        EXPECT_EQ(h.U16(34), 16);
        EXPECT_EQ(std::memcmp(h.block.Data + 36, "data", 4), 0);
        EXPECT_EQ(h.U32(40), c.dataBytes);
        EXPECT_EQ(h.U32(4), c.dataBytes + 36);
    }
}

TEST(AacPcmWriter, SurroundWithLfeGetsExtensibleHeaderAndMaskOrder) {
    EXPECT_EQ(adec::aac::AacChannelMask(6, 1), 0x3F);
    EXPECT_EQ(adec::aac::AacChannelMask(6, 0), 0);
    EXPECT_EQ(adec::aac::AacChannelMask(2, 1), 0);
    Header h;
    auto w = adec::aac::OpenPcmWriter(&h.block, 48000, 6, 1, 0x3F, false);
    ASSERT_TRUE(w.has_value());
    // The extensible fmt chunk has 40 bytes instead of 16, which makes the header 24 bytes longer
    // than the plain 44. The RIFF size without data is then 68 - 8 = 60.
    ASSERT_EQ(h.block.Length, 68);
    EXPECT_EQ(h.U32(4), 60u);
    adec::util::PcmBuffer pcm;
    // The decoder's C, L, R, Ls, Rs, LFE.
    const int16_t frames[12] = {3, 1, 2, 5, 6, 4, -3, -1, -2, -5, -6, -4};
    ASSERT_TRUE(adec::aac::AppendPcm(*w, frames, 12, pcm));
    adec::aac::ClosePcmWriter(*w, &h.block, false);
    const int16_t expect[12] = {1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6};
    ASSERT_EQ(pcm.size(), sizeof expect);
    // Samples are stored low byte first. The cast restores the sign: 0xFFFF reads back as -1.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<int16_t>(GetLE16(pcm.data() + 2 * i)), expect[i]);
    EXPECT_EQ(h.U32(16), 40u);
    EXPECT_EQ(h.U16(20), 0xFFFE);
    EXPECT_EQ(h.U16(22), 6);
    // One frame of six 16-bit samples takes 12 bytes, so a second takes 576000.
    EXPECT_EQ(h.U32(28), 48000u * 12);
    EXPECT_EQ(h.U16(36), 22);
    EXPECT_EQ(h.U16(38), 16);
    EXPECT_EQ(h.U32(40), 0x3Fu);
    const uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    EXPECT_EQ(std::memcmp(h.block.Data + 44, guid, 16), 0);
    EXPECT_EQ(std::memcmp(h.block.Data + 60, "data", 4), 0);
    // Twelve samples of two bytes make 24 bytes of data.
    EXPECT_EQ(h.U32(64), 24u);
    EXPECT_EQ(h.U32(4), 24u + 60);
}

TEST(AacPcmWriter, SixChannelsWithoutLfeStayInDecoderOrder) {
    Header h;
    auto w = adec::aac::OpenPcmWriter(&h.block, 48000, 6, 1, 0, false);
    ASSERT_TRUE(w.has_value());
    // The mask of 0, not the channel count, selects the plain header and leaves the samples in
    // their order.
    EXPECT_EQ(h.block.Length, 44);
    adec::util::PcmBuffer pcm;
    const int16_t frame[6] = {3, 1, 2, 5, 6, 4};
    ASSERT_TRUE(adec::aac::AppendPcm(*w, frame, 6, pcm));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<int16_t>(GetLE16(pcm.data() + 2 * i)), frame[i]);
}

// The mono flag wins over a mask passed with it. The 600 samples are 100 frames of six channels,
// and each frame becomes one 16-bit sample, hence 200 bytes.
TEST(AacPcmWriter, MonoHeaderOfSurroundHasNoMask) {
    Header h;
    auto w = adec::aac::OpenPcmWriter(&h.block, 48000, 6, 1, 0x3F, true);
    ASSERT_TRUE(w.has_value());
    w->sampleCount = 600;
    adec::aac::ClosePcmWriter(*w, &h.block, true);
    ASSERT_EQ(h.block.Length, 44);
    EXPECT_EQ(h.U16(20), 1);
    EXPECT_EQ(h.U16(22), 1);
    EXPECT_EQ(h.U32(40), 200u);
}

TEST(AacPcmWriter, SizesAreCappedAndOtherFormatsRefused) {
    Header h;
    // A refused format yields no writer and leaves the block's length at 0.
    EXPECT_FALSE(adec::aac::OpenPcmWriter(&h.block, 44100, 2, 2, 0, false).has_value());
    EXPECT_EQ(h.block.Length, 0);
    TAacPcmWriter w{1, 44100, 16, 2, 0xFFFFFFFEu, 0};
    ASSERT_TRUE(adec::aac::BuildWavHeader(w, &h.block, false));
    // Both size fields stop at 4294967040, which is 0xFFFFFF00. The RIFF size would normally be 36
    // larger than the data size, but it is held to the same cap, so here the two are equal.
    EXPECT_EQ(h.U32(40), 4294967040u);
    EXPECT_EQ(h.U32(4), 4294967040u);
}

}  // namespace
