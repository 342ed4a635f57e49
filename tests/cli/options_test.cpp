// The command line as users of other tools write it: --opt=value and --opt value, short forms,
// "--" before a file named like an option, and help that fits the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli_support.h"
#include "support/test_support.h"

namespace {

using adec_cli_test::RunAdec;
using adec_test::Quote;

// Runs the built program on two short generated music files and checks how it reads its command
// line. Spellings that mean the same must give the same output, mistakes must end with status 2
// and a message, and help must wrap to the width available. The music is made once for the suite
// and shared, so the test that writes tags works on a copy in a folder of its own.
class Options : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir();
        adec_cli_test::MakeMusic("ogg", dir_->File("a.ogg"), 2.0);
        adec_cli_test::MakeMusic("mp3", dir_->File("b.mp3"), 2.0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static adec_test::TempDir* dir_;
};

adec_test::TempDir* Options::dir_ = nullptr;

TEST_F(Options, EverySpellingOfAnOptionGivesTheSameRun) {
    const std::string files = Quote(dir_->File("a.ogg")) + " " + Quote(dir_->File("b.mp3"));
    // The first entry of a group is the reference for the rest. In "-pj2" the p takes no value, so
    // j follows in the same word and takes the remaining 2. Options are also tried after the
    // files.
    const std::vector<std::vector<std::string>> groups = {
        {"info --jobs 2 --pretty " + files, "info --jobs=2 --pretty " + files, "info -j 2 -p " + files,
         "info -j2 -p " + files, "info " + files + " -pj2", "info -p " + files + " --jobs=2"},
        {"index --params 3000,0,100,15000 " + files, "index --params=3000,0,100,15000 " + files},
        {"wave --rate-limit 8000 " + Quote(dir_->File("a.ogg")), "wave -r8000 " + Quote(dir_->File("a.ogg")),
         "wave " + Quote(dir_->File("a.ogg")) + " --rate-limit=8000"},
    };
    for (const auto& group : groups) {
        const auto first = RunAdec(group[0]);
        ASSERT_EQ(first.status, 0) << group[0] << "\n" << first.err;
        // Without this, spellings that all print nothing would count as equal.
        ASSERT_FALSE(first.out.empty());
        // The reference is run again here too, so its output also has to be repeatable.
        for (const auto& args : group) {
            SCOPED_TRACE(args);
            const auto run = RunAdec(args);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, first.out);
        }
    }
}

// "--" ends the options: a file may be named like one.
TEST_F(Options, DoubleDashEndsTheOptions) {
    const std::string folder = dir_->File("dash");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(dir_->File("a.ogg"), folder + "/-x.ogg");
    // The program is started inside the folder because a full path would begin with a slash, and
    // the name would no longer look like an option.
    const std::string cd = "cd " + Quote(folder) + " && " + Quote(adec_test::BuildPath("adec"));
    // grep -c prints the number of matching lines, so "1" means a single line carries the file
    // name, dash included.
    EXPECT_EQ(adec_test::RunCapture(cd + " info -- -x.ogg | grep -c '\"FileName\":\"-x.ogg\"'"), "1\n");
    // -m stands before the "--" and still counts as an option; both names after it are files, the
    // output included.
    EXPECT_EQ(adec_test::Run(cd + " decode -m -- -x.ogg -y.wav 2>/dev/null"), 0);
    EXPECT_TRUE(adec_test::FileExists(folder + "/-y.wav"));
    EXPECT_EQ(adec_test::Run(cd + " tag -- -x.ogg --title T 2>/dev/null"), 2);  // after --, "--title" is a file
    EXPECT_EQ(adec_test::Run(cd + " tag --title T -- -x.ogg"), 0);
    EXPECT_EQ(adec_test::Run(cd + " info -x.ogg >/dev/null 2>&1"), 2);  // without it, -x is an option
}

TEST_F(Options, MistakesSayWhatIsWrong) {
    const std::string f = Quote(dir_->File("a.ogg"));
    struct Case {
        std::string args, says;
    } cases[] = {
        {"info --pretty=yes " + f, "--pretty takes no value"},
        {"info " + f + " -j", "-j needs a value (N)"},
        {"info " + f + " --jobs", "--jobs needs a value (N)"},
        {"info -z " + f, "unknown option -z"},
        {"info --jobs=0 " + f, "--jobs takes a number from 1 to 1024"},
        {"decode " + f + " out.wav --length=x", "--length takes a number of seconds"},
        {"tag " + f, "no tag to write: give at least one of --title"},
        {"tag " + f + " " + f + " --title T", "takes one file at a time"},
        {"tag --title T", "no file given"},
        {"frobnicate", "unknown verb 'frobnicate'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto run = RunAdec(c.args);
        // Status 2 marks a wrong command line, as opposed to 1 for a file that failed, and nothing
        // may reach standard output.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // An option that does nothing here says so, and the run goes on.
    const auto width = RunAdec("wave --width 300 " + f);
    EXPECT_EQ(width.status, 0);
    // The whole error text is compared, so a further warning would fail the test.
    EXPECT_EQ(width.err, "adec wave: --width does nothing without --svg\n");
    EXPECT_NE(width.out.find("\"MinimaCount\""), std::string::npos);
}

// Help fits the width it is given, names every option of every verb and the exit status.
TEST_F(Options, HelpFitsTheTerminalAndListsTheExitStatus) {
    for (const std::string args : {"--help", "info --help", "tag --help", "decode -h"}) {
        for (const int columns : {50, 100}) {
            SCOPED_TRACE(args + " at " + std::to_string(columns));
            // Not a terminal: $COLUMNS holds.
            const auto wide = adec_test::RunCapture("COLUMNS=" + std::to_string(columns) + " " +
                                                    Quote(adec_test::BuildPath("adec")) + " " + args);
            std::istringstream lines(wide);
            size_t longest = 0;
            for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
            // Lines must stay below the width, yet the longest must come within 15 of it, which
            // shows that the width is really used: 36 to 49 at 50 columns, 86 to 99 at 100.
            EXPECT_LT(longest, static_cast<size_t>(columns));
            EXPECT_GT(longest, static_cast<size_t>(columns) - 15);
            EXPECT_NE(wide.find("Exit status:\n  0  success\n  1  a file failed"), std::string::npos) << wide;
            EXPECT_NE(wide.find("  2  the command line was wrong"), std::string::npos);
        }
    }
    // On a terminal its width counts, whatever $COLUMNS says.
    const std::string onTerminal = adec_test::RunCapture(
        "script -qec " + Quote("stty cols 60; COLUMNS=100 " + Quote(adec_test::BuildPath("adec")) + " info --help") +
        " /dev/null | tr -d '\\r' | awk '{ if (length($0) > m) m = length($0) } END { print m }'");
    // script provides a terminal, stty makes it 60 wide, tr removes the carriage returns a
    // terminal adds, and awk prints the longest line's length. A result from 50 to 59 shows that
    // 60 was used, since text wrapped for the COLUMNS value of 100 would run longer.
    EXPECT_GE(std::stoi(onTerminal), 50);
    EXPECT_LT(std::stoi(onTerminal), 60);
    // The general help must name the options of the separate verbs as well.
    const std::string all = RunAdec("--help").out;
    for (const std::string option : {"--jobs", "--unordered", "--pretty", "--params", "--svg", "--width",
                                     "--rate-limit", "--mono", "--start", "--length", "--title", "--composer"}) {
        EXPECT_NE(all.find(option), std::string::npos) << option;
    }
}

}  // namespace
