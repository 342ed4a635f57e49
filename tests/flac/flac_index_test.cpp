// The indexer on FLAC: a FLAC of an Ogg file's decode gives that Ogg file's codes, and rates
// that halve to one without filters give the indexer's result for them.
#include <gtest/gtest.h>

#include <cstring>

#include "flac_fixtures.h"

namespace {

using adec_test::Quote;

constexpr TIndexParams kTypical{45000, 3000, 100, 15000};

// Holds copies of what one ProcessFileA call returned, so two runs can be compared after the
// library's buffers are freed. The vectors stay empty unless result is 0.
struct Indexed {
    int result = -1;
    TMetaData meta{};
    std::vector<int32_t> band1, band2, envelope, feature;
};

Indexed Index(const std::string& path) {
    Indexed out;
    // The copy stops one byte short of the field and meta starts zeroed, so even a path that is
    // cut off ends in a null.
    std::strncpy(out.meta.FilePath, path.c_str(), sizeof out.meta.FilePath - 1);
    TFrameValues values{};
    TCodeList envelope{}, feature{};
    out.result = ProcessFileA(&out.meta, &values, &envelope, &feature, &kTypical);
    if (out.result == 0) {
        out.band1.assign(values.Band1Values, values.Band1Values + values.Count);
        out.band2.assign(values.Band2Values, values.Band2Values + values.Count);
        out.envelope.assign(envelope.Items, envelope.Items + envelope.Count);
        out.feature.assign(feature.Items, feature.Items + feature.Count);
        // These four buffers are the caller's to release with FreeBuffer, which must come after
        // the copies above.
        FreeBuffer(values.Band1Values);
        FreeBuffer(values.Band2Values);
        FreeBuffer(envelope.Items);
        FreeBuffer(feature.Items);
    }
    return out;
}

TEST(FlacIndex, CodesEqualThoseOfTheSamePcmFromOgg) {
    adec_test::TempDir dir;
    const std::string wav = dir.File("music.wav"), ogg = dir.File("music.ogg");
    // The -R switch makes sox's pinknoise repeat from run to run, so the input stays the same.
    ASSERT_EQ(adec_test::Run("sox -R -n -r 44100 -c 2 -b 16 " + Quote(wav) +
                             " synth 50 sine 150-900 sine 1000-2500 pinknoise tremolo 0.37 60 gain -8 2>/dev/null"),
              0);
    adec_test::EncodeOgg(wav, ogg, 3);
    const std::string decoded = dir.File("decoded.wav"), flac = dir.File("decoded.flac");
    ASSERT_EQ(adec_test::Run("oggdec -Q -b 16 -o " + Quote(decoded) + " " + Quote(ogg)), 0);
    ASSERT_EQ(adec_test::Run("flac -s -o " + Quote(flac) + " " + Quote(decoded)), 0);

    const Indexed a = Index(ogg), b = Index(flac);
    // Two failed runs would hold empty lists that compare equal, so both results must be 0 before
    // the lists count; the size check below likewise rules out near-empty ones.
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    EXPECT_GT(a.feature.size(), 100u);
    EXPECT_EQ(a.band1, b.band1);
    EXPECT_EQ(a.band2, b.band2);
    EXPECT_EQ(a.envelope, b.envelope);
    EXPECT_EQ(a.feature, b.feature);
    EXPECT_EQ(b.meta.CodecType, ADEC_CODEC_FLAC);
    EXPECT_EQ(b.meta.QualityClass, 3);
}

// Both rates are multiples of 44100, which the test above indexes with result 0, so 121 here comes
// with the higher rate.
TEST(FlacIndex, RatesThatHalveWithoutFiltersGive121) {
    adec_test::TempDir dir;
    for (int rate : {88200, 176400}) {
        SCOPED_TRACE(rate);
        const std::string wav = dir.File("high.wav"), flac = dir.File("high.flac");
        adec_flac_test::SynthWav(wav, 4, rate, 2, 24);
        // Both passes write the same file names, and without -f flac would refuse to overwrite the
        // first pass's output.
        ASSERT_EQ(adec_test::Run("flac -s -f -o " + Quote(flac) + " " + Quote(wav)), 0);
        EXPECT_EQ(Index(flac).result, 121);
    }
}

}  // namespace
