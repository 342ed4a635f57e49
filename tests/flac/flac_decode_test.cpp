// FLAC decodes against flac -d (16-bit sources) and sox without dither (other depths), whole,
// to one channel, as a stretch and to WAV; the waveform export and the indexer on FLAC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "flac_fixtures.h"
#include "util/endian.h"

namespace {

using adec_flac_test::Case;
using adec_test::Quote;

struct Wav {
    int channels = 0, rate = 0, bits = 0;
    uint16_t formatTag = 0;
    uint32_t channelMask = 0;  // of the extensible form
    std::vector<int16_t> samples;
};

// The fmt and data chunks of a WAV file, the stated sizes checked against the file.
Wav ReadWav(const std::string& path) {
    const auto b = adec_test::ReadFile(path);
    Wav w;
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return w;
    EXPECT_EQ(adec::util::GetLE32(&b[4]), b.size() - 8);
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at) + 4);
        const size_t size = adec::util::GetLE32(&b[at + 4]);
        const uint8_t* body = &b[at + 8];
        if (id == "fmt ") {
            w.formatTag = adec::util::GetLE16(body);
            w.channels = adec::util::GetLE16(body + 2);
            w.rate = static_cast<int>(adec::util::GetLE32(body + 4));
            w.bits = adec::util::GetLE16(body + 14);
            if (w.formatTag == 0xFFFE && size >= 24) w.channelMask = adec::util::GetLE32(body + 20);
        } else if (id == "data") {
            EXPECT_EQ(at + 8 + size, b.size());
            w.samples = adec_test::ToSamples(body, std::min(size, b.size() - at - 8));
        }
        at += 8 + size;
    }
    return w;
}

std::vector<int16_t> BlockSamples(tDataBlock* block) {
    if (block == nullptr) return {};
    auto s = adec_test::ToSamples(block->Data, static_cast<size_t>(block->Length));
    FreeDataBlock(block);
    return s;
}

class FlacDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir;
        for (const Case& c : adec_flac_test::Cases()) {
            const std::string wav = dir_->File(std::string(c.name) + ".wav");
            adec_flac_test::SynthWav(wav, c.seconds, c.rate, c.channels, c.bits);
            adec_flac_test::Make(c, wav, dir_->File(c.name));
            reference_[c.name] = adec_flac_test::ReferencePcm(dir_->File(c.name), c.bits);
        }
    }
    static void TearDownTestSuite() { delete dir_; }

    static inline adec_test::TempDir* dir_ = nullptr;
    static inline std::map<std::string, std::vector<int16_t>> reference_;
};

TEST_F(FlacDecode, WholeFileEqualsTheReference) {
    for (const Case& c : adec_flac_test::Cases()) {
        SCOPED_TRACE(c.name);
        const auto& ref = reference_[c.name];
        ASSERT_EQ(ref.size(), static_cast<size_t>(c.seconds * c.rate + 0.5) * c.channels);
        CAdec dec;
        ASSERT_TRUE(dec.Open(dir_->File(c.name).c_str()));
        const std::string out = dir_->File(std::string(c.name) + ".out.wav");
        const int size = static_cast<int>(adec_test::ReadFile(dir_->File(c.name)).size());
        EXPECT_EQ(dec.DecodeToFile(out.c_str()), size);  // the input's size, as for Ogg
        const Wav wav = ReadWav(out);
        EXPECT_EQ(wav.channels, c.channels);
        // more than two channels: the extensible header names FLAC's speakers (six: 5.1)
        EXPECT_EQ(wav.formatTag, c.channels > 2 ? 0xFFFE : 1);
        if (c.channels == 6) {
            EXPECT_EQ(wav.channelMask, 0x3Fu);
        }
        EXPECT_EQ(wav.rate, c.rate);
        EXPECT_EQ(wav.bits, 16);
        EXPECT_TRUE(wav.samples == ref) << "the decode differs from the reference";

        const auto mono = adec_flac_test::Mono(ref, c.channels);
        EXPECT_TRUE(BlockSamples(dec.DecodeToMemory()) == mono);
        EXPECT_EQ(dec.DecodeToFile_Mono(out.c_str()), size);
        const Wav one = ReadWav(out);
        EXPECT_EQ(one.channels, 1);
        EXPECT_EQ(one.formatTag, 1);
        EXPECT_TRUE(one.samples == mono);
    }
}

// The stretch from second F holds the reference's one-channel PCM from (F - 1) * rate on, as
// long as the file lasts; one that starts past the end holds nothing.
TEST_F(FlacDecode, StretchStartsAtItsSecond) {
    for (const Case& c : adec_flac_test::Cases()) {
        SCOPED_TRACE(c.name);
        const auto mono = adec_flac_test::Mono(reference_[c.name], c.channels);
        CAdec dec;
        ASSERT_TRUE(dec.Open(dir_->File(c.name).c_str()));
        for (int first : {1, 2, 3}) {
            const size_t from = std::min(mono.size(), static_cast<size_t>(first - 1) * c.rate);
            const size_t to = std::min(mono.size(), from + 2 * static_cast<size_t>(c.rate));
            const std::vector<int16_t> want(mono.begin() + static_cast<ptrdiff_t>(from), mono.begin() + static_cast<ptrdiff_t>(to));
            EXPECT_TRUE(BlockSamples(dec.DecodeToMemory_partly(first, 2)) == want) << "from second " << first;
        }
        EXPECT_TRUE(BlockSamples(dec.DecodeToMemory_partly(100, 2)).empty());
    }
}

// The waveform export keeps every sample up to its rate limit and every second one above.
TEST_F(FlacDecode, WaveformExportTakesTheOneChannelDecode) {
    const Case& c = adec_flac_test::Cases()[2];  // 44.1 kHz stereo
    const auto mono = adec_flac_test::Mono(reference_[c.name], c.channels);
    TMetaData meta{};
    std::strncpy(meta.FilePath, dir_->File(c.name).c_str(), sizeof meta.FilePath - 1);
    TSampleBlock samples{};
    TWlfCounts counts{};
    counts.RateLimit = 16000;
    ASSERT_EQ(ProcessFileWLF(&meta, &samples, &counts), 0);
    EXPECT_EQ(counts.Decimation, 2);
    ASSERT_EQ(samples.Count, static_cast<int32_t>((mono.size() + 1) / 2));
    for (int32_t i = 0; i < samples.Count; i += 997) EXPECT_EQ(samples.Samples[i], mono[2 * static_cast<size_t>(i)]);
    FreeBuffer(samples.Samples);
}

}  // namespace
