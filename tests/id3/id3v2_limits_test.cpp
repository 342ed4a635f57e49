// The bound on ID3v2 frames: a reader walks at most kMaxId3v2Frames frames and keeps what it
// read; a writer refuses an old tag with more (carrying only some would lose the others) and
// never writes a tag with more.
#include <gtest/gtest.h>

#include "id3/id3_writer.h"
#include "id3/id3v2.h"
#include "id3/id3v2_frames.h"
#include "id3_fixtures.h"

using namespace adec::id3;
using namespace id3_test;

namespace {

// A version 2.3 tag: `fillers` one-byte private frames, then the title frame.
Bytes TagWithFillers(size_t fillers, const std::string& title) {
    const Bytes filler = Frame3("PRIV", {0});
    Bytes body;
    body.reserve(fillers * filler.size() + 64);
    for (size_t i = 0; i < fillers; ++i) body.insert(body.end(), filler.begin(), filler.end());
    const Bytes titleFrame = Frame3("TIT2", Latin1(title));
    body.insert(body.end(), titleFrame.begin(), titleFrame.end());
    return Tag(3, 0, body);
}

size_t FrameCount(const Bytes& file) {
    Id3v2Header header;
    EXPECT_TRUE(ParseId3v2Header(file, header));
    Id3v2Body body;
    PrepareId3v2Body(file, header, body);
    return WalkId3v2Frames(body).size();
}

TEST(Id3v2Limits, ReadingStopsAfterTheLastFrameItMayWalk) {
    for (const size_t fillers : {kMaxId3v2Frames - 1, kMaxId3v2Frames}) {
        const Bytes file = Cat({TagWithFillers(fillers, "Last"), FakeAudio(100)});
        TId3v2Tag tag;
        ASSERT_TRUE(ParseId3v2(file, static_cast<int64_t>(file.size()), tag));
        EXPECT_TRUE(tag.ValuesRead);
        // the title is the frame after the fillers: read when it is the last one walked
        EXPECT_EQ(tag.Title.value_or("<none>"), fillers < kMaxId3v2Frames ? "Last" : "<none>") << fillers;
    }
}

class Id3v2LimitsWrite : public ::testing::Test {
protected:
    void Prepare(size_t fillers) {
        path_ = dir_.File("t.mp3");
        adec_test::WriteFile(path_, Cat({TagWithFillers(fillers, "Old"), FakeAudio(2000)}));
    }
    adec_test::TempDir dir_;
    std::string path_;
};

TEST_F(Id3v2LimitsWrite, AnOldTagWithMoreFramesIsRefusedAndLeftAsItWas) {
    Prepare(kMaxId3v2Frames);  // the title makes one more
    const Bytes before = adec_test::ReadFile(path_);
    TId3v2Tag tag;
    tag.Artist = "New";
    EXPECT_FALSE(WriteId3v2(path_.c_str(), tag));
    EXPECT_EQ(adec_test::ReadFile(path_), before);
}

TEST_F(Id3v2LimitsWrite, ATagIsWrittenUpToTheLimitAndNotPastIt) {
    // the fillers are carried and the artist and title (written anew) join them
    Prepare(kMaxId3v2Frames - 2);
    TId3v2Tag tag;
    tag.Title = "New";
    tag.Artist = "New";
    ASSERT_TRUE(WriteId3v2(path_.c_str(), tag));
    EXPECT_EQ(FrameCount(adec_test::ReadFile(path_)), kMaxId3v2Frames);

    Prepare(kMaxId3v2Frames - 1);
    const Bytes before = adec_test::ReadFile(path_);
    EXPECT_FALSE(WriteId3v2(path_.c_str(), tag));
    EXPECT_EQ(adec_test::ReadFile(path_), before);
}

}  // namespace
