// Opus decodes through the facade against opusdec at 48 kHz without dither, within the
// tolerance that opus_fixtures.h explains (none on a 64-bit build).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "adec.h"
#include "opus_fixtures.h"
#include "support/test_support.h"
#include "util/endian.h"

namespace {

using opus_test::Get;

constexpr int kRate = 48000;

std::vector<int16_t> Samples(tDataBlock* block) {
    EXPECT_NE(block, nullptr);
    if (block == nullptr) return {};
    auto s = adec_test::ToSamples(block->Data, static_cast<size_t>(block->Length));
    FreeDataBlock(block);
    return s;
}

// One channel as the library makes it: two by (L + R) >> 1, more by the floor mean of all but
// LFE (last of the 5.1 layout).
std::vector<int16_t> Mono(const std::vector<int16_t>& pcm, int channels) {
    if (channels == 1) return pcm;
    std::vector<int16_t> out;
    for (size_t i = 0; i + channels <= pcm.size(); i += channels) {
        int32_t sum = 0, used = 0;
        for (int c = 0; c < channels; ++c) {
            if (channels == 6 && c == 5) continue;
            sum += pcm[i + c];
            ++used;
        }
        out.push_back(static_cast<int16_t>(channels == 2 ? sum >> 1 : static_cast<int32_t>(std::floor(double(sum) / used))));
    }
    return out;
}

class OpusDecode : public ::testing::TestWithParam<std::string> {};

// opusdec's WAV file too puts surround channels into WAV order under their speaker mask.
TEST_P(OpusDecode, WholeFileEqualsOpusdec) {
    const auto& f = Get(GetParam());
    const opus_test::Wav reference = opus_test::OpusdecWav(f.path);
    // the pre-skip is gone and the end trimmed: the source's length at 48 kHz
    EXPECT_NEAR(double(reference.samples.size()) / f.channels / kRate, f.seconds, 0.001);
    CAdec dec;
    ASSERT_TRUE(dec.Open(f.path.c_str()));
    const std::string out = opus_test::Scratch(GetParam() + ".wav");
    EXPECT_EQ(dec.DecodeToFile(out.c_str()), static_cast<int>(adec_test::ReadFile(f.path).size()));
    const opus_test::Wav w = opus_test::ReadWav(out);
    EXPECT_EQ(w.channels, f.channels);
    EXPECT_EQ(w.rate, kRate);
    EXPECT_EQ(w.mask, reference.mask);
    EXPECT_EQ(w.mask, f.channels == 6 ? 0x3Fu : 0u);
    opus_test::ExpectLikeOpusdec(w.samples, reference.samples, GetParam());
}

TEST_P(OpusDecode, OneChannelResultsAreTheDownmix) {
    const auto& f = Get(GetParam());
    const auto expect = Mono(opus_test::OpusdecPcm(f.path), f.channels);
    CAdec dec;
    ASSERT_TRUE(dec.Open(f.path.c_str()));
    opus_test::ExpectLikeOpusdec(Samples(dec.DecodeToMemory()), expect, GetParam() + " in memory");
    const std::string out = opus_test::Scratch(GetParam() + "-mono.wav");
    EXPECT_GT(dec.DecodeToFile_Mono(out.c_str()), 0);
    const opus_test::Wav w = opus_test::ReadWav(out);
    EXPECT_EQ(w.channels, 1);
    opus_test::ExpectLikeOpusdec(w.samples, expect, GetParam() + " mono WAV");
}

// The decode of a stretch reads from the start like the whole one, so it is exactly the whole
// decode's samples at its place, and the same every time.
TEST_P(OpusDecode, StretchIsTheWholeDecodeAtItsPlace) {
    const auto& f = Get(GetParam());
    CAdec dec;
    ASSERT_TRUE(dec.Open(f.path.c_str()));
    const auto whole = Samples(dec.DecodeToMemory());
    EXPECT_EQ(Samples(dec.DecodeToMemory()), whole);
    struct Case {
        int first, length;
    } cases[] = {{1, 1}, {2, 1}, {3, 2}, {2, 30} /* runs past the end */, {60, 1} /* starts past the end */};
    for (const auto& c : cases) {
        const size_t from = std::min(whole.size(), size_t(c.first - 1) * kRate);
        const size_t to = std::min(whole.size(), from + size_t(c.length) * kRate);
        const std::vector<int16_t> expect(whole.begin() + long(from), whole.begin() + long(to));
        const auto got = Samples(dec.DecodeToMemory_partly(c.first, c.length));
        EXPECT_EQ(got, expect) << "first " << c.first << " length " << c.length;
        EXPECT_EQ(Samples(dec.DecodeToMemory_partly(c.first, c.length)), got);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OpusDecode, ::testing::Values("stereo", "mono", "surround", "ffmpeg"));

// The identification header's output gain (Q7.8 dB) is applied, as opusdec applies it.
TEST(OpusGain, HeaderGainIsApplied) {
    auto bytes = adec_test::ReadFile(Get("stereo").path);
    const auto pages = opus_test::ReadPages(bytes);
    ASSERT_FALSE(pages.empty());
    const size_t gainAt = pages[0].offset + 27 + pages[0].segments.size() + 16;
    adec::util::PutLE16(&bytes[gainAt], static_cast<uint16_t>(-6 * 256));  // -6 dB
    opus_test::RefreshChecksums(bytes);
    const std::string path = opus_test::Scratch("gain.opus");
    adec_test::WriteFile(path, bytes);
    const auto reference = opus_test::OpusdecPcm(path);
    CAdec dec;
    ASSERT_TRUE(dec.Open(path.c_str()));
    const std::string out = opus_test::Scratch("gain.wav");
    EXPECT_GT(dec.DecodeToFile(out.c_str()), 0);
    const auto quiet = opus_test::ReadWav(out).samples;
    opus_test::ExpectLikeOpusdec(quiet, reference, "gain");
    const auto loud = opus_test::OpusdecPcm(Get("stereo").path);
    ASSERT_EQ(loud.size(), quiet.size());
    double a = 0, b = 0;
    for (size_t i = 0; i < loud.size(); ++i) {
        a += double(loud[i]) * loud[i];
        b += double(quiet[i]) * quiet[i];
    }
    EXPECT_NEAR(10 * std::log10(b / a), -6.0, 0.1);
}

}  // namespace
