// Batch runs over folders: parallel results equal sequential ones, broken files are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "cli/cli_support.h"
#include "support/test_support.h"

namespace {

using adec_cli_test::ParseLines;
using adec_cli_test::RunAdec;
using adec_test::Quote;

// Divided over three folders by the remainder of the index, this gives 67, 67 and 66 files.
constexpr int kFiles = 200;

// Sorting takes the order out of the comparison, so two outputs are equal when they hold the same
// lines equally often.
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// 200 small music files of every working format in nested folders, some of them broken,
// beside files the folder walk must pass over.
class Batch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir();
        const std::string src = dir_->File("src");
        std::filesystem::create_directories(src);
        std::vector<std::string> sources;
        for (const auto& format : adec_cli_test::Formats()) {
            for (int i = 0; i < 3; ++i) {
                sources.push_back(src + "/s" + std::to_string(i) + "." + format);
                // The three sources of a format differ in more than length: 1 s in stereo, 2 s in
                // mono, and 3 s in stereo at 22050 Hz.
                adec_cli_test::MakeMusic(format, sources.back(), 1.0 + i, i == 2 ? 22050 : 44100, i == 1 ? 1 : 2);
            }
        }
        const std::string root = dir_->File("music");
        for (const char* sub : {"a", "a/deep/er", "b"}) std::filesystem::create_directories(root + "/" + sub);
        const char* folders[] = {"a", "a/deep/er", "b"};
        for (int i = 0; i < kFiles; ++i) {
            const std::string& from = sources[static_cast<size_t>(i) % sources.size()];
            const std::string ext = std::filesystem::path(from).extension().string();
            // Counting from 1000 gives each name four digits, so sorting by name is also sorting
            // by number.
            const std::string to = root + "/" + folders[i % 3] + "/f" + std::to_string(1000 + i) + ext;
            // Picks 7, 27 and so on up to 187, ten files in all. The index divided by 20 runs from
            // 0 to 9, so its remainder by 4 goes through the four kinds of damage: three files
            // empty, three noise, two cut short and two cut to 40 bytes.
            if (i % 20 == 7) {
                BreakInto(i / 20 % 4, from, to);
                // Noted with the same path text that the program should print, because the tests
                // look up reported paths in this set.
                broken_.insert(to);
            } else {
                std::filesystem::copy_file(from, to);
            }
        }
        // Neither file may appear in the results, which the exact count of 200 confirms.
        adec_test::WriteText(root + "/b/notes.txt", "not music");
        adec_test::WriteText(root + "/a/cover.jpg", "not music either");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Broken in one of four ways: empty, noise, cut short, cut to its first few bytes.
    static void BreakInto(int how, const std::string& from, const std::string& to) {
        // Works on a copy in memory, so the source stays whole for the other files made from it.
        auto bytes = adec_test::ReadFile(from);
        if (how == 0) bytes.clear();
        if (how == 1) std::fill(bytes.begin(), bytes.end(), 0x5A);
        if (how == 2) bytes.resize(bytes.size() / 3);
        // The minimum keeps resize from lengthening a very short file with zeros.
        if (how == 3) bytes.resize(std::min<size_t>(bytes.size(), 40));
        adec_test::WriteFile(to, bytes);
    }

    static std::string Root() { return dir_->File("music"); }

    static adec_test::TempDir* dir_;
    // Shared by the tests like the folder, and filled once while the files are made.
    static std::set<std::string> broken_;
};

adec_test::TempDir* Batch::dir_ = nullptr;
std::set<std::string> Batch::broken_;

TEST_F(Batch, ParallelRunEqualsSequentialRun) {
    // The files are short, so the indexer runs without start offsets: frame values of both bands.
    for (const std::string verb : {"info", "index"}) {
        SCOPED_TRACE(verb);
        const std::string args = verb == "index" ? " --params 3000,0,100,15000 " : " ";
        const auto one = RunAdec(verb + args + "--jobs 1 " + Quote(Root()));
        const auto eight = RunAdec(verb + args + "--jobs 8 " + Quote(Root()));
        // The status is 1 because the batch holds broken files, although the other results are
        // still printed.
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(eight.status, 1);
        // The texts are compared unsorted, so eight jobs must also keep the order of one.
        EXPECT_EQ(eight.out, one.out);
        const auto results = ParseLines(eight.out);
        // A broken file also gets its line, one that holds an error, so the count is that of all
        // the music files.
        ASSERT_EQ(results.size(), static_cast<size_t>(kFiles));
        std::set<std::string> failed;
        std::vector<std::string> paths;
        for (const auto& r : results) {
            paths.push_back(r["FilePath"].text);
            if (r.Has("error")) failed.insert(r["FilePath"].text);
        }
        EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));  // input order: the sorted walk
        // Not every damaged file has to fail, since one cut to a third may still be readable. At
        // least five of the ten must. The loop below checks the other direction: no whole file may
        // be among the failures.
        EXPECT_GE(failed.size(), broken_.size() / 2);
        for (const auto& path : failed) {
            EXPECT_TRUE(broken_.count(path)) << path << " failed but is whole";
            EXPECT_NE(eight.err.find(path), std::string::npos) << path << " not reported";
        }
        // Not a terminal: no progress line; one line of the program per failure (the library's
        // own diagnostics may come beside them).
        EXPECT_EQ(eight.err.find('\r'), std::string::npos);
        // The prefix marks the program's own lines. Counting it, rather than all lines, leaves out
        // what the library may print.
        const std::string mark = "adec " + verb + ": ";
        size_t reported = 0;
        for (size_t at = eight.err.find(mark); at != std::string::npos; at = eight.err.find(mark, at + 1)) ++reported;
        EXPECT_EQ(reported, failed.size());
    }
}

// Both runs use four jobs and differ only in the option, so nothing but the order of the lines may
// change.
TEST_F(Batch, UnorderedGivesTheSameResults) {
    const auto ordered = RunAdec("info --jobs 4 " + Quote(Root()));
    const auto unordered = RunAdec("info --jobs 4 --unordered " + Quote(Root()));
    EXPECT_EQ(unordered.status, ordered.status);
    EXPECT_EQ(SortedLines(unordered.out), SortedLines(ordered.out));
}

// The same file is named before and after a folder. It must come out at both ends, so inputs are
// neither sorted among themselves nor stripped of repeats.
TEST_F(Batch, FilesAndFoldersMixInInputOrder) {
    const std::string file = ParseLines(RunAdec("info " + Quote(Root() + "/a")).out).at(0)["FilePath"].text;
    const auto run = RunAdec("info " + Quote(file) + " " + Quote(Root() + "/b") + " " + Quote(file));
    const auto results = ParseLines(run.out);
    ASSERT_GE(results.size(), 3u);
    EXPECT_EQ(results.front()["FilePath"].text, file);
    EXPECT_EQ(results.back()["FilePath"].text, file);
}

TEST_F(Batch, ProgressLineOnATerminalOnly) {
    const std::string log = dir_->File("typescript");
    // script gives the program a pseudo-terminal and records it. Results go to /dev/null inside
    // it, so the log holds what went to standard error. With -e script returns the program's
    // status, 1 here, as folder b holds three of the broken files. The command is quoted once more
    // as a whole because it is a single argument of script.
    ASSERT_EQ(adec_test::Run("script -qec " + Quote(Quote(adec_test::BuildPath("adec")) + " info --jobs 2 " +
                                                    Quote(Root() + "/b") + " >/dev/null") +
                             " " + Quote(log) + " >/dev/null"),
              1);
    const auto bytes = adec_test::ReadFile(log);
    const std::string shown(bytes.begin(), bytes.end());
    EXPECT_NE(shown.find("files/s"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ETA"), std::string::npos);
    // The batch ends with one line that sums it up.
    const size_t files = ParseLines(RunAdec("info " + Quote(Root() + "/b")).out).size();
    size_t failed = 0;
    for (const auto& path : broken_) failed += path.find("/b/") != std::string::npos ? 1 : 0;
    // The expected count comes from a plain run over the same folder, where each file has one
    // line: 66 for folder b.
    EXPECT_NE(shown.find("adec info: " + std::to_string(files) + " files, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" failed, "), std::string::npos) << shown;
}

// Folders that cannot be read are errors, links to folders are followed (a loop is reported and
// not followed), and an input holding no music file says so. Run as nobody, whom permissions bind.
TEST(FolderWalk, ReportsWhatItCannotReadAndFollowsLinks) {
    if (!adec_cli_test::NobodyCanRunAdec()) GTEST_SKIP() << "the user nobody cannot run the built program";
    adec_test::TempDir dir;
    const std::string root = dir.File("root"), other = dir.File("other");
    for (const std::string sub : {"/sub/locked", "/empty"}) std::filesystem::create_directories(root + sub);
    std::filesystem::create_directories(other);
    adec_cli_test::MakeMusic("ogg", root + "/ok.ogg", 1.0);
    std::filesystem::copy_file(root + "/ok.ogg", root + "/sub/locked/hidden.ogg");
    std::filesystem::copy_file(root + "/ok.ogg", other + "/linked.ogg");
    // The linked folder lies outside the root, so its file can be found only by following the
    // link, and it is reported under the link's path.
    std::filesystem::create_directory_symlink(other, root + "/elsewhere");
    // The target "." is the root itself, so a walk that followed this link would come back to its
    // start without end.
    std::filesystem::create_directory_symlink(".", root + "/again");
    std::filesystem::create_symlink("gone.ogg", root + "/dangling.ogg");
    // The user nobody first needs access to the whole temporary folder, where X adds the right to
    // enter folders. Locking must come second, or the recursive change would open the folder
    // again.
    ASSERT_EQ(adec_test::Run("chmod -R a+rX " + Quote(dir.path()) + " && chmod 000 " + Quote(root + "/sub/locked")), 0);
    const auto run = adec_cli_test::RunAdecAfter(adec_cli_test::kAsNobody, "info " + Quote(root));
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> paths;
    for (const auto& r : ParseLines(run.out)) paths.push_back(r["FilePath"].text);
    // The dangling link has a music name, so it gets a result line with its error instead of being
    // passed over. The file in the locked folder is absent, and nothing appears a second time
    // through the looping link.
    const std::vector<std::string> expected = {root + "/dangling.ogg", root + "/elsewhere/linked.ogg",
                                               root + "/ok.ogg"};
    EXPECT_EQ(paths, expected);
    EXPECT_NE(run.err.find(root + "/sub/locked: cannot read the folder: Permission denied"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(root + "/again: a link to a folder above it (a loop)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(root + "/dangling.ogg: cannot open the file: No such file or directory (a dangling link)"),
              std::string::npos)
        << run.err;
    // A named folder without music, and one whose only music lies behind a locked folder.
    for (const std::string& folder : {root + "/empty", root + "/sub", other + "/../root/empty"}) {
        SCOPED_TRACE(folder);
        const auto none = adec_cli_test::RunAdecAfter(adec_cli_test::kAsNobody, "index " + Quote(folder));
        EXPECT_EQ(none.status, 1);
        // Without any music file there are no results at all, so the reason appears on standard
        // error alone.
        EXPECT_EQ(none.out, "");
        EXPECT_NE(none.err.find(folder + ": no audio files in the folder"), std::string::npos) << none.err;
    }
    ASSERT_EQ(adec_test::Run("chmod 755 " + Quote(root + "/sub/locked")), 0);  // so the folder can be removed
}

}  // namespace
