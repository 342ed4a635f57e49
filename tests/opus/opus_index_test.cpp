// The indexer and the waveform export on an Opus file: their results on opusdec's decode, one
// channel at 48 kHz (which the indexer's analysis halves to 24 kHz).
#include <gtest/gtest.h>

#include <cstring>

#include "adec.h"
#include "api/waveform.h"
#include "indexer/indexator.h"
#include "opus_fixtures.h"
#include "support/indexer_pairs.h"
#include "support/test_support.h"

namespace {

using Outputs = adec_test::IndexOutputs;

// Takes interleaved stereo and averages each left/right pair. The sum is made in int, so it cannot
// overflow 16 bits, and the shift rounds down where a division would round towards zero: 3 and -4
// give -1, not 0.
std::vector<int16_t> Downmix(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>((stereo[2 * i] + stereo[2 * i + 1]) >> 1);
    return mono;
}

// Encodes one 50 s song for the whole suite and keeps opusdec's decode of it, mixed to one
// channel, as the reference both tests compare with.
class OpusIndex : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        path_ = opus_test::Scratch("song.opus");
        const std::string wav = opus_test::Scratch("song.wav");
        // -R makes sox's random numbers repeatable, so the pink noise is the same in every run.
        ASSERT_EQ(adec_test::Run("sox -R -n -r 44100 -c 2 -b 16 " + adec_test::Quote(wav) +
                                 " synth 50 sine 150-900 sine 1000-2500 pinknoise tremolo 0.37 60 gain -8 2>/dev/null"),
                  0);
        ASSERT_EQ(adec_test::Run("opusenc --quiet --hard-cbr --bitrate 160 " + adec_test::Quote(wav) + " " +
                                 adec_test::Quote(path_)),
                  0);
        mono_ = Downmix(opus_test::OpusdecPcm(path_));
    }
    static inline std::string path_;
    static inline std::vector<int16_t> mono_;
};

TEST_F(OpusIndex, CodesAreTheIndexersOnTheDecode) {
    const TIndexParams params{45000, 3000, 100, 15000};
    Outputs a;
    TMetaData meta{};
    std::strcpy(meta.FilePath, path_.c_str());
    ASSERT_EQ(ProcessFileA(&meta, &a.values, &a.envelope, &a.feature, &params), 0);
    EXPECT_EQ(meta.CodecType, ADEC_CODEC_OPUS);
    EXPECT_EQ(meta.SampleRate, 48000);
    EXPECT_EQ(meta.QualityClass, 3);

    // The copy below reads 48 s, 2,304,000 samples or 4,608,000 bytes, from mono_; a shorter
    // decode would be read past its end.
    ASSERT_GE(mono_.size(), 48u * 48000);
    std::vector<uint8_t> pcm(48u * 48000 * 2);
    std::memcpy(pcm.data(), mono_.data(), pcm.size());
    TPcmFormat format{1, 1, 48000, 96000, 2, 16, 0};
    adec::indexer::TVesk_Indexator idx;
    ASSERT_EQ(idx.Process(pcm.data(), static_cast<int>(pcm.size()), &format), 0);
    EXPECT_EQ(a.Features(), adec_test::IndexerPairs(idx, 1));
    EXPECT_EQ(a.Envelope(), adec_test::IndexerPairs(idx, 2));
    EXPECT_GT(a.feature.Count, 100);
}

TEST_F(OpusIndex, WaveformKeepsEverySecondSampleAbove16kHz) {
    TMetaData meta{};
    std::strcpy(meta.FilePath, path_.c_str());
    TSampleBlock samples{};
    TWlfCounts counts{};
    counts.RateLimit = 16000;
    ASSERT_EQ(ProcessFileWLF(&meta, &samples, &counts), 0);
    EXPECT_EQ(counts.Decimation, 2);
    std::vector<int16_t> kept;
    // Keeps samples 0, 2, 4 and so on; with an odd count the last one is left out, so 5 samples
    // give 2.
    for (size_t i = 0; i < mono_.size() / 2; ++i) kept.push_back(mono_[i * 2]);
    ASSERT_EQ(samples.Count, static_cast<int32_t>(kept.size()));
    opus_test::ExpectLikeOpusdec({samples.Samples, samples.Samples + samples.Count}, kept, "waveform");
    // Counted on the returned samples, not on kept: where the decodes may differ by 1, the extrema
    // could differ too.
    const auto extrema = adec::api::CountExtrema(samples.Samples, static_cast<size_t>(samples.Count));
    EXPECT_EQ(counts.MaximaCount, extrema.maxima);
    EXPECT_EQ(counts.MinimaCount, extrema.minima);
    FreeBuffer(samples.Samples);
}

}  // namespace
