// ProcessFileA and ProcessFileEx on an MP3: the indexer's results on mpg123's decode of
// the first 48 seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "adec.h"
#include "indexer/indexator.h"
#include "mp3_fixtures.h"
#include "support/indexer_pairs.h"

namespace {

using namespace mp3_test;

using Outputs = adec_test::IndexOutputs;

TEST(Mp3Index, BothEntryPointsIndexTheFirst48Seconds) {
    adec_test::TempDir dir;
    const std::string wav = dir.File("in.wav"), mp3 = dir.File("song.mp3");
    // With -R, sox produces the same pink noise on each run. Fifty seconds of sound leave more
    // than the 48 that are compared.
    ASSERT_EQ(adec_test::Run("sox -R -n -r 44100 -c 2 -b 16 " + Quote(wav) +
                             " synth 50 sine 150-900 sine 1000-2500 pinknoise tremolo 0.37 60 gain -8 2>/dev/null"),
              0);
    Lame(wav, mp3, "-b 128");
    const TIndexParams params{45000, 3000, 100, 15000};

    Outputs a;
    TMetaData narrow{};
    std::strcpy(narrow.FilePath, mp3.c_str());
    ASSERT_EQ(ProcessFileA(&narrow, &a.values, &a.envelope, &a.feature, &params), 0);
    EXPECT_EQ(narrow.CodecType, ADEC_CODEC_MPEG1);
    EXPECT_EQ(narrow.Bitrate, 128);

    // The expected values are built without ProcessFileA: mpg123's stereo PCM is mixed to mono,
    // and its first 48 seconds, 48 * 44100 samples of 2 bytes = 4,233,600 bytes, go straight to
    // the indexer.
    const std::vector<int16_t> mono = Downmix(Mpg123Pcm(mp3));
    ASSERT_GE(mono.size(), 48u * 44100);
    std::vector<uint8_t> pcm(48u * 44100 * 2);
    std::memcpy(pcm.data(), mono.data(), pcm.size());
    TPcmFormat format{1, 1, 44100, 88200, 2, 16, 0};
    adec::indexer::TVesk_Indexator idx;
    ASSERT_EQ(idx.Process(pcm.data(), static_cast<int>(pcm.size()), &format), 0);
    EXPECT_EQ(a.Features(), adec_test::IndexerPairs(idx, 1));
    EXPECT_EQ(a.Envelope(), adec_test::IndexerPairs(idx, 2));
    std::vector<bool> offsets(30, false);
    // The loop visits the odd entries, the second value of each pair, and marks its remainder
    // modulo 30, so 31 and 61 both mark slot 1. All 30 slots must end up marked.
    for (int32_t i = 1; i < a.feature.Count; i += 2) offsets[static_cast<size_t>(a.feature.Items[i] % 30)] = true;
    EXPECT_EQ(std::count(offsets.begin(), offsets.end(), true), 30) << "codes from all 30 start offsets";

    Outputs ex;
    TMetaDataW wide{};
    // Widening byte by byte keeps the path intact only while it is ASCII. The record starts
    // zeroed, which supplies the terminator.
    for (size_t i = 0; i < mp3.size(); ++i) wide.FilePath[i] = static_cast<char16_t>(mp3[i]);
    ASSERT_EQ(ProcessFileEx(&wide, &ex.values, &ex.envelope, &ex.feature, &params), 0);
    EXPECT_EQ(wide.CodecType, ADEC_CODEC_MPEG1);
    EXPECT_EQ(ex.Features(), a.Features());
    EXPECT_EQ(ex.Envelope(), a.Envelope());
    EXPECT_EQ(ex.Band1(), a.Band1());
}

}  // namespace
