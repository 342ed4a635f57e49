// The quality class of a record's format fields.
#include <gtest/gtest.h>

#include <cstring>

#include "facade/quality.h"

namespace {

// Builds a record with only the format fields set. Since the rest is zero, QualityClass starts at
// 0 and a class found there later was written by the call under test. The mode shows its effect
// for codec 1: 160 in mode 1 is class 3, in mode 3 only class 2.
TMetaData Format(uint8_t codec, int rate, uint8_t channels, int bits, int kbps, uint8_t mode = 0) {
    TMetaData m;
    std::memset(&m, 0, sizeof m);
    m.CodecType = codec;
    m.SampleRate = rate;
    m.Channels = channels;
    m.BitsPerSample = bits;
    m.Bitrate = kbps;
    m.BitrateMode = mode;
    return m;
}

// Many rows stand in pairs on both sides of a limit, so moving it by one breaks a row: for codec 1
// a bit rate of 112 gives class 1 and 113 gives 2. Others show that the sample rate caps the
// class, as 300 at 16000 Hz still gives 1.
TEST(QualityClass, ThresholdsPerFormat) {
    struct Case {
        TMetaData meta;
        int expected;
        const char* what;
    } cases[] = {
        {Format(1, 44100, 2, 16, 160, 1), 3, "MPEG-1 CBR 160"},
        {Format(1, 44100, 2, 16, 160, 3), 2, "MPEG-1 VBR 160"},
        {Format(1, 44100, 2, 16, 192, 3), 3, "MPEG-1 VBR 192"},
        {Format(1, 32000, 2, 16, 320, 1), 2, "MPEG-1 at 32000 Hz"},
        {Format(1, 44100, 2, 16, 112, 1), 1, "MPEG-1 112"},
        {Format(1, 44100, 2, 16, 113, 1), 2, "MPEG-1 113"},
        {Format(1, 44100, 2, 8, 320, 1), 1, "MPEG-1 8-bit"},
        {Format(2, 22050, 2, 16, 113), 2, "MPEG-2 113"},
        {Format(2, 48000, 2, 16, 320), 2, "MPEG-2 never 3"},
        {Format(2, 22050, 2, 16, 112), 1, "MPEG-2 112"},
        {Format(3, 11025, 2, 16, 320), 1, "MPEG-2.5"},
        {Format(5, 48000, 2, 16, 140), 3, "Ogg 140"},
        {Format(5, 48000, 2, 16, 139), 2, "Ogg 139"},
        {Format(5, 48000, 2, 16, 80), 1, "Ogg 80"},
        {Format(5, 22050, 2, 16, 300), 2, "Ogg at 22050 Hz"},
        {Format(5, 16000, 2, 16, 300), 1, "Ogg at 16000 Hz"},
        {Format(5, 44100, 2, 16, -1), 1, "Ogg, unknown bit rate"},
        {Format(6, 44100, 2, 16, 128), 3, "AAC 128"},
        {Format(6, 44100, 2, 16, 64), 1, "AAC 64"},
        {Format(6, 44100, 2, 16, 65), 2, "AAC 65"},
        {Format(6, 22050, 2, 16, 300), 2, "AAC at 22050 Hz"},
        {Format(6, 16000, 2, 16, 300), 1, "AAC at 16000 Hz"},
        {Format(7, 44100, 2, 16, 300), 3, "FLAC stereo 44100 Hz"},
        {Format(7, 96000, 6, 16, 3000), 3, "FLAC six channels 96000 Hz"},
        {Format(7, 44100, 1, 16, 600), 2, "FLAC mono 44100 Hz"},
        {Format(7, 32000, 2, 16, 600), 2, "FLAC stereo 32000 Hz"},
        {Format(7, 22050, 2, 16, 10), 2, "FLAC at 22050 Hz, any bit rate"},
        {Format(7, 16000, 2, 16, 300), 1, "FLAC at 16000 Hz"},
        {Format(8, 48000, 2, 16, 128), 3, "Opus 128"},
        {Format(8, 48000, 2, 16, 127), 2, "Opus 127"},
        {Format(8, 48000, 2, 16, 64), 2, "Opus 64"},
        {Format(8, 48000, 2, 16, 63), 1, "Opus 63"},
        {Format(8, 48000, 2, 16, 0), 1, "Opus, unknown bit rate"},
    };
    // Not const, because ClassifyQuality also stores its result in the record. The return value
    // and the field must agree.
    for (auto& c : cases) {
        EXPECT_EQ(adec::facade::ClassifyQuality(&c.meta), c.expected) << c.what;
        EXPECT_EQ(c.meta.QualityClass, c.expected) << c.what;
    }
}

// The rate and bit rate are high, so only the channel count can pull the class down: codec 2 with
// the same 48000 Hz and 320 reaches 2 in stereo. Codec 7 is absent because it follows another
// rule, with class 3 for six channels in the table above.
TEST(QualityClass, OneOrSixChannelsAreLow) {
    for (uint8_t codec : {1, 2, 5, 6, 8}) {
        for (uint8_t channels : {1, 6}) {
            TMetaData m = Format(codec, 48000, channels, 16, 320, 1);
            // The conversion to int makes the message show numbers, since a uint8_t would be
            // printed as a character.
            EXPECT_EQ(adec::facade::ClassifyQuality(&m), 1) << int{codec} << " " << int{channels};
        }
    }
}

TEST(QualityClass, AnUnknownFormatKeepsTheStoredClass) {
    for (uint8_t codec : {0, 4, 200}) {
        TMetaData m = Format(codec, 44100, 2, 16, 320);
        EXPECT_EQ(adec::facade::ClassifyQuality(&m), 0);
        // A value that no rule gives, so getting it back shows that the stored class was kept and
        // not worked out afresh.
        m.QualityClass = -5;
        EXPECT_EQ(adec::facade::ClassifyQuality(&m), -5);
        EXPECT_EQ(m.QualityClass, -5);
    }
}

}  // namespace
