// The program on Opus files: folder walks take .opus in any case (and .ogg holding Opus), the
// record says Opus at 48 kHz, decodes are 48 kHz WAV files, and tag writes only what it is given.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_support.h"
#include "support/test_support.h"

namespace {

using adec_cli_test::Json;
using adec_cli_test::ParseJson;
using adec_cli_test::ParseLines;
using adec_cli_test::RunAdec;
using adec_test::Quote;

// Builds one folder tree for the whole suite: a.opus is encoded from a 2 second, 44.1 kHz stereo
// WAV, then copied under two other names. Every test shares it, so a test that changes a file must
// do so on a copy outside music/.
class OpusProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir();
        std::filesystem::create_directories(dir_->File("music/sub"));
        const std::string wav = dir_->File("a.wav");
        adec_test::SynthWav(wav, 2.0, 44100, 2);
        const std::string opus = Music("a.opus");
        ASSERT_EQ(adec_test::Run("opusenc --quiet --title Song --artist Artist " + Quote(wav) + " " + Quote(opus)), 0);
        std::filesystem::copy_file(opus, Music("sub/B.OPUS"));
        std::filesystem::copy_file(opus, Music("sub/c.ogg"));  // Opus under an Ogg name
        // The walk must pass over this file; otherwise the folder test would not get exactly three
        // lines.
        adec_test::WriteText(Music("notes.txt"), "not music");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Music(const std::string& name) { return dir_->File("music/" + name); }
    static inline adec_test::TempDir* dir_ = nullptr;
};

TEST_F(OpusProgram, FolderWalkReadsOpusFiles) {
    const auto run = RunAdec("info " + Quote(dir_->File("music")));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = ParseLines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& m : lines) {
        EXPECT_EQ(m["FormatName"].text, "Opus") << m["FilePath"].text;
        EXPECT_EQ(m["CodecType"].Int(), 8);
        // The encoder was fed 44100 Hz, so this shows that the source rate is not what gets
        // reported.
        EXPECT_EQ(m["SampleRate"].Int(), 48000);
        EXPECT_EQ(m["Title"].text, "Song");
        EXPECT_EQ(m["Duration"].Int(), 2);
    }
}

TEST_F(OpusProgram, DecodeWritesFortyEightKilohertz) {
    const std::string out = dir_->File("out.wav"), part = dir_->File("part.wav");
    ASSERT_EQ(RunAdec("decode " + Quote(Music("a.opus")) + " " + Quote(out)).status, 0);
    // soxi prints rate, channels and samples per channel. 2 s at 48000 Hz is exactly 96000, so no
    // encoder delay or padding may end up in the WAV.
    EXPECT_EQ(adec_test::RunCapture("soxi -r " + Quote(out) + "; soxi -c " + Quote(out) + "; soxi -s " + Quote(out)),
              "48000\n2\n96000\n");
    // A partial decode comes out as one channel although the source is stereo, and one second is
    // 48000 samples.
    ASSERT_EQ(RunAdec("decode " + Quote(Music("sub/c.ogg")) + " " + Quote(part) + " --start 2 --length 1").status, 0);
    EXPECT_EQ(adec_test::RunCapture("soxi -c " + Quote(part) + "; soxi -s " + Quote(part)), "1\n48000\n");
}

TEST_F(OpusProgram, TagWritesTheGivenFieldsOnly) {
    const std::string path = dir_->File("t.opus");
    // Tagging music/a.opus itself would break the folder test, which expects the title Song.
    std::filesystem::copy_file(Music("a.opus"), path);
    ASSERT_EQ(RunAdec("tag " + Quote(path) + " --title New --year 2020 --composer Bach").status, 0);
    const Json m = ParseJson(RunAdec("info " + Quote(path)).out);
    EXPECT_EQ(m["Title"].text, "New");
    // The artist was not on the command line, so the value opusenc wrote must survive.
    EXPECT_EQ(m["Artist"].text, "Artist");
    EXPECT_EQ(m["Year"].Int(), 2020);
    EXPECT_EQ(m["Composer"].text, "Bach");
}

}  // namespace
