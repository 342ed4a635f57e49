// ProcessFileCodes: the indexer over the whole decode, in overlapping stretches, gives exactly
// the codes of one indexer run over the whole file, in position order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "adec.h"
#include "api/track_codes.h"
#include "indexer/indexator.h"
#include "support/indexer_pairs.h"
#include "support/test_support.h"

namespace {

// The third value fits the frame count expected below: the 100-second file gives 1000 frames of
// 100 ms.
constexpr TIndexParams kTypical{45000, 3000, 100, 15000};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;  // (position, code), sorted

// Items alternates code and position, and count is the number of integers, not of pairs. The two
// are swapped so that sorting goes by position first, and lists made in a different order can be
// compared. An odd integer at the end is ignored.
Pairs Sorted(const int32_t* items, size_t count) {
    Pairs p;
    for (size_t i = 0; i + 1 < count; i += 2) p.push_back({items[i + 1], items[i]});
    std::sort(p.begin(), p.end());
    return p;
}

class TrackCodes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir;
        // 100 s of music-like sound: sweeping tones, noise and a tremolo.
        const std::string wav = dir_->File("long.wav");
        // With -R sox seeds its random numbers the same way each time, so the noise, and with it
        // the codes, repeat from run to run.
        ASSERT_EQ(adec_test::Run("sox -R -n -r 44100 -c 2 -b 16 " + adec_test::Quote(wav) +
                                 " synth 100 sine 150-900 sine 1000-2500 pinknoise tremolo 0.37 60 gain -8 2>/dev/null"),
                  0);
        adec_test::EncodeOgg(wav, Long(), 3);
        // Twelve seconds are there for the failure test, which needs a file that decodes well but
        // is too short to be coded.
        adec_test::SynthWav(dir_->File("short.wav"), 12, 44100, 1);
        adec_test::EncodeOgg(dir_->File("short.wav"), dir_->File("short.ogg"), 3);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Long() { return dir_->File("long.ogg"); }
    static adec_test::TempDir* dir_;
};
adec_test::TempDir* TrackCodes::dir_ = nullptr;

// The zeroed record and the copy of at most one byte less than the field keep the path terminated.
TMetaData Record(const std::string& path) {
    TMetaData m;
    std::memset(&m, 0, sizeof m);
    std::strncpy(m.FilePath, path.c_str(), sizeof m.FilePath - 1);
    return m;
}

TEST_F(TrackCodes, StretchesGiveTheCodesOfOneRunOverTheWholeFile) {
    // The oracle: ProcessFileA asked for more than the file holds codes all of it at once.
    TMetaData whole = Record(Long());
    TFrameValues values{};
    TCodeList wholeEnv{}, wholeFeat{};
    TIndexParams all = kTypical;
    // 1000000 ms are ten times the 100 seconds of the file, so the indexer covers it in a single
    // run.
    all.AnalysisMs = 1000000;
    ASSERT_EQ(ProcessFileA(&whole, &values, &wholeEnv, &wholeFeat, &all), 0);
    const Pairs expectEnv = Sorted(wholeEnv.Items, static_cast<size_t>(wholeEnv.Count));
    const Pairs expectFeat = Sorted(wholeFeat.Items, static_cast<size_t>(wholeFeat.Count));
    // Also guards against two empty lists passing as equal. Of the 1000 frames, the last 150 lack
    // 15 s after them, which leaves about 850 positions.
    ASSERT_GT(expectEnv.size(), 800u);  // one code per frame position with 15 s after it

    TMetaData meta = Record(Long());
    TCodeList env{}, feat{};
    int32_t frames = 0;
    ASSERT_EQ(ProcessFileCodes(&meta, &env, &feat, &kTypical, &frames), 0);
    EXPECT_EQ(frames, 1000);
    EXPECT_EQ(Sorted(env.Items, static_cast<size_t>(env.Count)), expectEnv);
    EXPECT_EQ(Sorted(feat.Items, static_cast<size_t>(feat.Count)), expectFeat);
    // Positions sit at the odd indexes, so each is compared with the one two places before. The
    // strict comparison also rules out a position given twice, as overlapping stretches could
    // produce.
    for (int32_t i = 3; i < env.Count; i += 2) ASSERT_LT(env.Items[i - 2], env.Items[i]) << "position order";
    EXPECT_GT(meta.QualityClass, 0);
    EXPECT_EQ(meta.CodecType, ADEC_CODEC_OGG);

    // Short stretches (many seams, a last stretch that reaches back) change nothing either.
    CAdec dec;
    ASSERT_TRUE(dec.Open(Long().c_str()));
    tDataBlock* block = dec.DecodeToMemory();
    ASSERT_NE(block, nullptr);
    // The memory decode has one channel of 16 bits, so 44100 frames a second take 88200 bytes.
    const TPcmFormat format{1, 1, 44100, 88200, 2, 16, 0};
    for (const adec::api::StretchLayout layout : {adec::api::StretchLayout{7, 3, 21}, adec::api::StretchLayout{33, 3, 21}}) {
        adec::api::TrackCodes codes;
        // Length is in bytes and the function takes samples, hence the division by two.
        ASSERT_EQ(adec::api::CodeWholeTrack(reinterpret_cast<const int16_t*>(block->Data), block->Length / 2, format,
                                            kTypical, layout, codes),
                  0);
        EXPECT_EQ(Sorted(codes.envelope.data(), codes.envelope.size()), expectEnv) << layout.step;
        EXPECT_EQ(Sorted(codes.feature.data(), codes.feature.size()), expectFeat) << layout.step;
    }
    FreeDataBlock(block);
    // The lists and band values came from the library, so they go back through FreeBuffer, while
    // the decoded block has its own release call.
    for (void* p : {static_cast<void*>(values.Band1Values), static_cast<void*>(values.Band2Values),
                    static_cast<void*>(wholeEnv.Items), static_cast<void*>(wholeFeat.Items),
                    static_cast<void*>(env.Items), static_cast<void*>(feat.Items)})
        FreeBuffer(p);
}

// The last two cases use the long file with one parameter changed, so the length cannot be what
// makes them fail.
TEST_F(TrackCodes, FailuresHandOutNothing) {
    struct Case {
        std::string path;
        TIndexParams params;
        int result;
    };
    const Case cases[] = {
        {dir_->File("short.ogg"), kTypical, 13},  // 12 s: too short for five windows
        {dir_->File("missing.ogg"), kTypical, 1},
        {Long(), {45000, 3000, 50, 15000}, 1},    // positions would not count frames
        {Long(), {45000, 1500, 100, 15000}, 1},
    };
    for (const Case& c : cases) {
        TMetaData meta = Record(c.path);
        // Items must be null after the failure, and the frame count must still be the -7 set here,
        // which shows that it is written only on success.
        TCodeList env{-7, nullptr}, feat{-7, nullptr};
        int32_t frames = -7;
        EXPECT_EQ(ProcessFileCodes(&meta, &env, &feat, &c.params, &frames), c.result) << c.path;
        EXPECT_EQ(env.Items, nullptr);
        EXPECT_EQ(feat.Items, nullptr);
        EXPECT_EQ(frames, -7);
    }
    TCodeList env{}, feat{};
    EXPECT_EQ(ProcessFileCodes(nullptr, &env, &feat, &kTypical, nullptr), 1);
}

}  // namespace
