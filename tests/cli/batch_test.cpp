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

constexpr int kFiles = 200;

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
                adec_cli_test::MakeMusic(format, sources.back(), 1.0 + i, i == 2 ? 22050 : 44100, i == 1 ? 1 : 2);
            }
        }
        const std::string root = dir_->File("music");
        for (const char* sub : {"a", "a/deep/er", "b"}) std::filesystem::create_directories(root + "/" + sub);
        const char* folders[] = {"a", "a/deep/er", "b"};
        for (int i = 0; i < kFiles; ++i) {
            const std::string& from = sources[static_cast<size_t>(i) % sources.size()];
            const std::string ext = std::filesystem::path(from).extension().string();
            const std::string to = root + "/" + folders[i % 3] + "/f" + std::to_string(1000 + i) + ext;
            if (i % 20 == 7) {
                BreakInto(i / 20 % 4, from, to);
                broken_.insert(to);
            } else {
                std::filesystem::copy_file(from, to);
            }
        }
        adec_test::WriteText(root + "/b/notes.txt", "not music");
        adec_test::WriteText(root + "/a/cover.jpg", "not music either");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Broken in one of four ways: empty, noise, cut short, cut to its first few bytes.
    static void BreakInto(int how, const std::string& from, const std::string& to) {
        auto bytes = adec_test::ReadFile(from);
        if (how == 0) bytes.clear();
        if (how == 1) std::fill(bytes.begin(), bytes.end(), 0x5A);
        if (how == 2) bytes.resize(bytes.size() / 3);
        if (how == 3) bytes.resize(std::min<size_t>(bytes.size(), 40));
        adec_test::WriteFile(to, bytes);
    }

    static std::string Root() { return dir_->File("music"); }

    static adec_test::TempDir* dir_;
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
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(eight.status, 1);
        EXPECT_EQ(eight.out, one.out);
        const auto results = ParseLines(eight.out);
        ASSERT_EQ(results.size(), static_cast<size_t>(kFiles));
        std::set<std::string> failed;
        std::vector<std::string> paths;
        for (const auto& r : results) {
            paths.push_back(r["FilePath"].text);
            if (r.Has("error")) failed.insert(r["FilePath"].text);
        }
        EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));  // input order: the sorted walk
        EXPECT_GE(failed.size(), broken_.size() / 2);
        for (const auto& path : failed) {
            EXPECT_TRUE(broken_.count(path)) << path << " failed but is whole";
            EXPECT_NE(eight.err.find(path), std::string::npos) << path << " not reported";
        }
        // Not a terminal: no progress line; one line of the program per failure (the library's
        // own diagnostics may come beside them).
        EXPECT_EQ(eight.err.find('\r'), std::string::npos);
        const std::string mark = "adec " + verb + ": ";
        size_t reported = 0;
        for (size_t at = eight.err.find(mark); at != std::string::npos; at = eight.err.find(mark, at + 1)) ++reported;
        EXPECT_EQ(reported, failed.size());
    }
}

TEST_F(Batch, UnorderedGivesTheSameResults) {
    const auto ordered = RunAdec("info --jobs 4 " + Quote(Root()));
    const auto unordered = RunAdec("info --jobs 4 --unordered " + Quote(Root()));
    EXPECT_EQ(unordered.status, ordered.status);
    EXPECT_EQ(SortedLines(unordered.out), SortedLines(ordered.out));
}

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
    ASSERT_EQ(adec_test::Run("script -qec " + Quote(Quote(adec_test::BuildPath("adec")) + " info --jobs 2 " +
                                                    Quote(Root() + "/b") + " >/dev/null") +
                             " " + Quote(log) + " >/dev/null"),
              1);
    const auto bytes = adec_test::ReadFile(log);
    const std::string shown(bytes.begin(), bytes.end());
    EXPECT_NE(shown.find("files/s"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ETA"), std::string::npos);
}

TEST_F(Batch, EmptyFolderGivesNothing) {
    const std::string empty = dir_->File("empty");
    std::filesystem::create_directories(empty);
    const auto run = RunAdec("info " + Quote(empty));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

}  // namespace
