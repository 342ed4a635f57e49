// What the program writes: outputs that are inputs are refused, every failed write is an error
// that names the output, files appear only when complete, and pipes and devices are written
// straight through.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/cli_support.h"
#include "support/test_support.h"

namespace {

using adec_cli_test::RunAdec;
using adec_cli_test::RunAdecAfter;
using adec_test::Quote;

class ProgramOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir();
        for (const auto& f : adec_cli_test::Formats()) adec_cli_test::MakeMusic(f, Music(f), 3.0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Music(const std::string& format) { return dir_->File("music." + format); }
    static std::string File(const std::string& name) { return dir_->File(name); }
    static std::string Text(const std::string& path) {
        const auto bytes = adec_test::ReadFile(path);
        return {bytes.begin(), bytes.end()};
    }
    // The names in a folder, to show that no temporary file was left behind.
    static std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }

    static adec_test::TempDir* dir_;
};

adec_test::TempDir* ProgramOutput::dir_ = nullptr;

// An output that is an input, by any name, is refused and the input keeps every byte.
TEST_F(ProgramOutput, AnOutputThatIsTheInputIsRefused) {
    const std::string song = File("song.ogg");
    ASSERT_EQ(adec_test::Run("cp " + Quote(Music("ogg")) + " " + Quote(song) + " && ln -s song.ogg " +
                             Quote(File("soft.wav")) + " && ln " + Quote(song) + " " + Quote(File("hard.wav"))),
              0);
    const auto before = adec_test::ReadFile(song);
    const std::string s = Quote(song);
    const std::string dotted = Quote(dir_->path() + "/./song.ogg");
    struct Case {
        std::string args, output;
    } cases[] = {
        {"decode " + s + " " + s, song},
        {"decode " + s + " " + dotted, dir_->path() + "/./song.ogg"},
        {"decode " + s + " " + Quote(File("soft.wav")), File("soft.wav")},
        {"decode --mono " + s + " " + Quote(File("hard.wav")), File("hard.wav")},
        {"decode --start 1 --length 1 " + s + " " + s, song},
        {"wave " + s + " --svg " + s, song},
        {"wave " + s + " --svg " + Quote(File("hard.wav")), File("hard.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto run = RunAdec(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.output + ": is the input file"), std::string::npos) << run.err;
        EXPECT_EQ(adec_test::ReadFile(song), before);
    }
    // Results appended to the input itself: that input is refused, the others are read.
    const int status = adec_test::Run(Quote(adec_test::BuildPath("adec")) + " info " + Quote(Music("mp3")) + " " + s +
                                      " >>" + s + " 2>" + Quote(File("append.err")));
    EXPECT_EQ(status, 1);
    EXPECT_NE(Text(File("append.err")).find(song + ": is the standard output"), std::string::npos);
    const auto after = adec_test::ReadFile(song);
    ASSERT_GT(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));  // only the results were added
    EXPECT_NE(std::string(after.begin() + static_cast<long>(before.size()), after.end()).find("music.mp3"),
              std::string::npos);
    for (const std::string verb : {" wave ", " decode --mono "}) {
        SCOPED_TRACE(verb);
        const std::string out = verb == " wave " ? "" : " -";
        EXPECT_EQ(adec_test::Run(Quote(adec_test::BuildPath("adec")) + verb + s + out + " >>" + s + " 2>" +
                                 Quote(File("append.err"))),
                  1);
        EXPECT_NE(Text(File("append.err")).find(song + ": is the standard output"), std::string::npos);
        EXPECT_EQ(adec_test::ReadFile(song), after);
    }
}

// A write that fails is an error of the output: the message names it and gives the system's
// reason, the status is 1, and an existing output file keeps its bytes with no temporary file
// left beside it.
TEST_F(ProgramOutput, FailedWritesNameTheOutput) {
    const std::string folder = File("outs");
    std::filesystem::create_directories(folder);
    const std::string old = folder + "/old.wav";
    adec_test::WriteText(old, "the previous contents");
    const std::string ogg = Quote(Music("ogg")), mp3 = Quote(Music("mp3"));
    struct Case {
        std::string prefix, args, blamed, reason;
    };
    std::vector<Case> cases = {
        {"", "info " + ogg + " " + mp3 + " >/dev/full", "standard output", "No space left on device"},
        {"", "index --params 1000,0,100,15000 " + ogg + " >/dev/full", "standard output", "No space left on device"},
        {"", "wave " + ogg + " >/dev/full", "standard output", "No space left on device"},
        {"", "decode " + mp3 + " - >/dev/full", "standard output", "No space left on device"},
        {"", "--help >/dev/full", "standard output", "No space left on device"},
        {"", "decode " + ogg + " /dev/full", "/dev/full: cannot write the WAV file", "No space left on device"},
        {"", "wave " + ogg + " --svg " + Quote(File("no-such-folder/x.svg")), File("no-such-folder/x.svg"),
         "No such file or directory"},
        {adec_cli_test::SizeLimit(20), "decode --mono " + ogg + " " + Quote(old), old, "File too large"},
        {adec_cli_test::SizeLimit(20), "decode --start 1 --length 2 " + mp3 + " " + Quote(old), old,
         "File too large"},
        {adec_cli_test::SizeLimit(20), "wave " + ogg + " --svg " + Quote(old) + " --width 4000", old,
         "File too large"},
    };
    for (const auto& f : adec_cli_test::Formats()) {
        const std::string nowhere = File("no-such-folder/x.wav");
        cases.push_back({"", "decode " + Quote(Music(f)) + " " + Quote(nowhere), nowhere, "No such file or directory"});
        cases.push_back({adec_cli_test::SizeLimit(20), "decode " + Quote(Music(f)) + " " + Quote(old), old,
                         "File too large"});
    }
    const auto names = Names(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        adec_cli_test::Output run;
        if (const size_t full = c.args.find(" >/dev/full"); full != std::string::npos) {
            // RunAdec takes standard output itself: this run's goes to the full device.
            run.status = adec_test::Run(Quote(adec_test::BuildPath("adec")) + " " + c.args + " 2>" +
                                        Quote(File("full.err")));
            run.err = Text(File("full.err"));
        } else {
            run = RunAdecAfter(c.prefix, c.args);
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.blamed), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("could not be decoded"), std::string::npos) << run.err;
        EXPECT_EQ(Text(old), "the previous contents");
        EXPECT_EQ(Names(folder), names);
    }
}

// A new output file gets the usual permissions (0666 less the umask), an existing one keeps its own.
TEST_F(ProgramOutput, OutputFilesKeepTheirPermissions) {
    const std::string fresh = File("fresh.wav"), kept = File("kept.svg");
    adec_test::WriteText(kept, "old");
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    ASSERT_EQ(adec_test::Run("umask 027 && " + Quote(adec_test::BuildPath("adec")) + " decode " + Quote(Music("ogg")) +
                             " " + Quote(fresh)),
              0);
    ASSERT_EQ(RunAdec("wave " + Quote(Music("ogg")) + " --svg " + Quote(kept)).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Text(kept).rfind("<?xml", 0), 0u);
    // An output named through a link replaces the link's target; the link stays.
    const std::string link = File("link.svg");
    std::filesystem::create_symlink("kept.svg", link);
    adec_test::WriteText(kept, "old");
    ASSERT_EQ(RunAdec("wave " + Quote(Music("mp3")) + " --svg " + Quote(link)).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Text(kept).rfind("<?xml", 0), 0u);
}

// Pipes and devices are written straight through and stay: the same bytes as a file gets.
TEST_F(ProgramOutput, PipesAndStandardOutputAreWrittenDirectly) {
    const std::string adec = Quote(adec_test::BuildPath("adec"));
    for (const auto& f : adec_cli_test::Formats()) {
        SCOPED_TRACE(f);
        const std::string wav = File("direct-" + f + ".wav");
        ASSERT_EQ(RunAdec("decode " + Quote(Music(f)) + " " + Quote(wav)).status, 0);
        EXPECT_EQ(adec_test::Run(adec + " decode " + Quote(Music(f)) + " - | cmp -s - " + Quote(wav)), 0);
        EXPECT_EQ(adec_test::Run(adec + " decode " + Quote(Music(f)) + " /dev/stdout | cmp -s - " + Quote(wav)), 0);
    }
    // "-" is the descriptor itself: a file it writes into keeps what came before.
    const std::string joined = File("joined");
    ASSERT_EQ(adec_test::Run("{ echo HEAD; " + adec + " decode " + Quote(Music("mp3")) + " -; } >" + Quote(joined)), 0);
    const auto whole = adec_test::ReadFile(joined);
    const auto alone = adec_test::ReadFile(File("direct-mp3.wav"));
    ASSERT_EQ(whole.size(), alone.size() + 5);
    EXPECT_EQ(std::string(whole.begin(), whole.begin() + 5), "HEAD\n");
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), whole.begin() + 5));
    const std::string fifo = File("fifo"), got = File("from-fifo.wav"), wav = File("direct-ogg.wav");
    ASSERT_EQ(adec_test::Run("mkfifo " + Quote(fifo)), 0);
    EXPECT_EQ(adec_test::Run("cat " + Quote(fifo) + " >" + Quote(got) + " & " + adec + " decode " +
                             Quote(Music("ogg")) + " " + Quote(fifo) + "; s=$?; wait; exit $s"),
              0);
    EXPECT_EQ(adec_test::ReadFile(got), adec_test::ReadFile(wav));
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // --svg - puts the picture on standard output in place of the JSON.
    const auto svg = RunAdec("wave " + Quote(Music("ogg")) + " --svg -");
    ASSERT_EQ(svg.status, 0) << svg.err;
    EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u);
    EXPECT_EQ(svg.out.find("\"Count\""), std::string::npos);
}

// A reader that stops early ends the program without a word, in a batch and in a decode.
TEST_F(ProgramOutput, AClosedPipeEndsQuietly) {
    const std::string adec = Quote(adec_test::BuildPath("adec"));
    std::string many;
    for (int i = 0; i < 300; ++i) many += " " + Quote(Music(i % 2 == 0 ? "ogg" : "mp3"));
    for (const std::string& args : {"info --jobs 4" + many, "index --params 1000,0,100,15000 --jobs 2" + many,
                                    "decode " + Quote(Music("ogg")) + " -"}) {
        SCOPED_TRACE(args.substr(0, 40));
        const std::string err = File("pipe.err");
        // Also when the program inherits SIGPIPE ignored, as under some shells and services.
        for (const std::string prefix : {"", "trap '' PIPE; "}) {
            EXPECT_EQ(adec_test::Run(prefix + adec + " " + args + " 2>" + Quote(err) + " | head -c 100 >/dev/null"), 0);
            EXPECT_EQ(Text(err), "");
        }
    }
}

}  // namespace
