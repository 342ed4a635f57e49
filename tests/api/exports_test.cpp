// The exported functions on Ogg files and on unreadable inputs.
#include <gtest/gtest.h>

#include <cstring>

#include "adec.h"
#include "api/waveform.h"
#include "support/test_support.h"

namespace {

// strncpy writes no terminator when it fills its limit. The limit is one less than the field and
// the memset has zeroed the last byte, so the path stays terminated, though an overlong one is
// cut.
TMetaData Record(const std::string& path) {
    TMetaData meta;
    std::memset(&meta, 0, sizeof meta);
    std::strncpy(meta.FilePath, path.c_str(), sizeof meta.FilePath - 1);
    return meta;
}

// Mixes oggdec's interleaved stereo down to one channel as the expected result. The sum is taken
// in int, so it cannot overflow, and the shift rounds towards minus infinity: 3 and 4 give 3,
// while -3 and -4 give -4. Dividing by 2 would give -3 for the second pair and break the exact
// comparison.
std::vector<int16_t> OggdecMono(const std::string& path) {
    const auto pcm = adec_test::OggdecPcm(path);
    std::vector<int16_t> mono;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) mono.push_back(static_cast<int16_t>((pcm[i] + pcm[i + 1]) >> 1));
    return mono;
}

TEST(Waveform, ExtremaOfConsecutiveTriples) {
    struct Case {
        std::vector<int16_t> samples;
        int32_t maxima, minima;
    } cases[] = {
        {{0, 5, 5, 2}, 1, 0},  // a rise then a flat step is a maximum; (5, 5, 2) counts nothing
        {{3, -2, 4}, 0, 1},
        {{1, 2, 3}, 0, 0},
        {{4, 4, 4, 4}, 0, 0},
        {{0, 1, 0, 1, 0}, 2, 1},
        {{-32768, 32767, -32768}, 1, 0},
        {{7}, 0, 0},
    };
    for (const auto& c : cases) {
        const auto got = adec::api::CountExtrema(c.samples.data(), c.samples.size());
        EXPECT_EQ(got.maxima, c.maxima);
        EXPECT_EQ(got.minima, c.minima);
    }
}

TEST(Exports, ProcessFileHandsOutTheOneChannelPcm) {
    const std::string path = adec_test::SamplePath("tones.ogg");
    TMetaData meta = Record(path);
    tDataBlock block{};
    ASSERT_EQ(ProcessFile(&meta, &block), 0);
    EXPECT_STREQ(meta.FilePath, path.c_str());
    EXPECT_EQ(meta.SampleRate, 44100);
    const auto expect = OggdecMono(path);
    EXPECT_EQ(adec_test::ToSamples(block.Data, static_cast<size_t>(block.Length)), expect);
    // The PCM buffer comes from the library and belongs to the caller after success, who gives it
    // back through FreeBuffer.
    FreeBuffer(block.Data);
}

TEST(Exports, ProcessFileWLFDecimatesAboveTheRateLimit) {
    const std::string path = adec_test::SamplePath("tones.ogg");
    const auto mono = OggdecMono(path);
    // The file runs at 44100 Hz. A limit equal to that rate keeps every sample, and half of it
    // keeps every second one.
    for (int32_t limit : {44100, 22050}) {
        TMetaData meta = Record(path);
        TSampleBlock samples{};
        TWlfCounts counts{};
        counts.RateLimit = limit;
        ASSERT_EQ(ProcessFileWLF(&meta, &samples, &counts), 0);
        const int step = limit == 44100 ? 1 : 2;
        EXPECT_EQ(counts.Decimation, step);
        std::vector<int16_t> kept;
        // The division rounds down, so an incomplete last step is dropped: 5 samples at step 2
        // keep indices 0 and 2, not 4.
        for (size_t i = 0; i < mono.size() / step; ++i) kept.push_back(mono[i * step]);
        // The sizes must match before std::equal runs, since it reads as many elements from
        // Samples as kept holds.
        ASSERT_EQ(samples.Count, static_cast<int32_t>(kept.size()));
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), samples.Samples));
        const auto extrema = adec::api::CountExtrema(kept.data(), kept.size());
        EXPECT_EQ(counts.MaximaCount, extrema.maxima);
        EXPECT_EQ(counts.MinimaCount, extrema.minima);
        // A clearly positive count keeps the comparisons above from passing on counts that are
        // zero on both sides.
        EXPECT_GT(counts.MaximaCount, 100);
        FreeBuffer(samples.Samples);
    }
}

TEST(Exports, UnreadableFilesFail) {
    adec_test::TempDir dir;
    adec_test::WriteText(dir.File("text.ogg"), "not vorbis");
    adec_test::WriteText(dir.File("empty.ogg"), "");
    adec_test::WriteText(dir.File("text.mp3"), "not mpeg audio");
    const std::string missing = dir.File("missing.ogg");
    for (const std::string& path : {dir.File("text.ogg"), dir.File("empty.ogg"), dir.File("text.mp3"), missing}) {
        TMetaData meta = Record(path);
        // The length -7 is a marker that no real result has, so finding it again below proves that
        // the failed call did not write it.
        tDataBlock block{-7, nullptr};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ProcessFile(&meta, &block), 1) << path;
        TSampleBlock samples{-7, nullptr};
        TWlfCounts counts{9, 44100, 9, 9};
        EXPECT_EQ(ProcessFileWLF(&meta, &samples, &counts), 1) << path;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(block.Length, -7);
        EXPECT_EQ(samples.Samples, nullptr);
        // The counts are treated differently from the blocks: they start at 9 and are reset even
        // on failure, to a decimation of 1 and no extrema.
        EXPECT_EQ(counts.Decimation, 1);
        EXPECT_EQ(counts.MaximaCount + counts.MinimaCount, 0);
    }
    // a missing file leaves the record as the caller gave it
    TMetaData meta = Record(missing);
    meta.Year = 1234;
    tDataBlock block{};
    EXPECT_EQ(ProcessFile(&meta, &block), 1);
    EXPECT_EQ(meta.Year, 1234);
    // a path field without a terminator is refused
    std::memset(meta.FilePath, 'a', sizeof meta.FilePath);
    // Read as a C string, this path would run on past the end of its field, so the call has to
    // look for the terminator within the field.
    EXPECT_EQ(ProcessFile(&meta, &block), 1);
    EXPECT_EQ(ProcessFile(nullptr, &block), 1);
}

TEST(Exports, UpdateFileRefusesUnopenablePaths) {
    TMetaDataW wide;
    // The zeroed record supplies the terminator that std::copy does not write after the path.
    std::memset(&wide, 0, sizeof wide);
    const std::u16string missing = u"/no/such/folder/song.mp3";
    std::copy(missing.begin(), missing.end(), wide.FilePath);
    EXPECT_EQ(UpdateFile(&wide), 1);
    for (int i = 0; i < 300; ++i) wide.FilePath[i] = u'a';  // a path too long for 255 bytes
    EXPECT_EQ(UpdateFile(&wide), 1);
    EXPECT_EQ(UpdateFile(nullptr), 1);
}

TEST(Exports, VersionAndReleaseCalls) {
    EXPECT_STREQ(AdecVersion(), "1.0.0");
    // Both release functions must accept null. There is no result to check, and the test passes if
    // the calls return.
    FreeBuffer(nullptr);
    FreeDataBlock(nullptr);
}

}  // namespace
