// The README's tour, run as written: every `$ command` of its code blocks runs in one shell, in
// a folder holding the samples and the music/ folder that scripts/tour-music makes, and prints
// what the README shows. Whitespace (the README wraps long lines) is not compared, and `…`
// stands for any text.
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

namespace {

using adec_test::Quote;

struct Step {
    std::string command;
    std::string expected;
};

// The `$ ` lines of the indented code blocks between the tour's heading and the next heading,
// each with the block's lines after it.
std::vector<Step> TourSteps(const std::string& readme) {
    const size_t start = readme.find("\n## A tour of the program\n");
    const size_t end = readme.find("\n## ", start + 1);
    std::istringstream lines(readme.substr(start, end - start));
    std::vector<Step> steps;
    bool inStep = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) != 0) {
            inStep = false;  // prose or a blank line ends the block
        } else if (line.rfind("    $ ", 0) == 0) {
            steps.push_back({line.substr(6), ""});
            inStep = true;
        } else if (inStep) {
            steps.back().expected += line.substr(4) + "\n";
        }
    }
    return steps;
}

std::string Squashed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') out += c;
    }
    return out;
}

// True when `actual` is `expected` with each `…` standing for any text.
bool Matches(const std::string& expected, const std::string& actual) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string want = Squashed(expected), got = Squashed(actual);
    std::vector<std::string> pieces;
    for (size_t at = 0;;) {
        const size_t next = want.find(ellipsis, at);
        pieces.push_back(want.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + ellipsis.size();
    }
    if (pieces.size() == 1) return got == want;
    if (got.compare(0, pieces.front().size(), pieces.front()) != 0) return false;
    size_t at = pieces.front().size();
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        at = got.find(pieces[i], at);
        if (at == std::string::npos) return false;
        at += pieces[i].size();
    }
    const std::string& last = pieces.back();
    return got.size() >= at + last.size() && got.compare(got.size() - last.size(), last.size(), last) == 0;
}

TEST(ReadmeTour, RunsAsWritten) {
    const auto bytes = adec_test::ReadFile(std::string(ADEC_SOURCE_DIR) + "/README.md");
    const std::vector<Step> steps = TourSteps(std::string(bytes.begin(), bytes.end()));
    ASSERT_GE(steps.size(), 8u);
    adec_test::TempDir dir;
    ASSERT_EQ(adec_test::Run("cd " + Quote(dir.path()) + " && ln -s " + Quote(std::string(ADEC_SOURCE_DIR) + "/samples") +
                             " samples && " + Quote(std::string(ADEC_SOURCE_DIR) + "/scripts/tour-music")),
              0);
    std::string script = "cd " + Quote(dir.path()) + "\nexport PATH=" + Quote(ADEC_BUILD_DIR) + ":$PATH\n";
    for (size_t i = 0; i < steps.size(); ++i) {
        // The mark between steps keeps the status of the step before, for a step's `echo $?`.
        script += "status=$?; printf '\\n@@step " + std::to_string(i) + "@@\\n'; (exit $status)\n{ " +
                  steps[i].command + "\n} 2>&1\n";
    }
    adec_test::WriteText(dir.File("tour.sh"), script);
    const std::string out = adec_test::RunCapture("bash " + Quote(dir.File("tour.sh")));
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string mark = "\n@@step " + std::to_string(i) + "@@\n";
        const size_t from = out.find(mark);
        ASSERT_NE(from, std::string::npos) << steps[i].command;
        const size_t to = out.find("\n@@step " + std::to_string(i + 1) + "@@\n", from);
        const std::string got = out.substr(from + mark.size(), to == std::string::npos ? to : to - from - mark.size());
        EXPECT_TRUE(Matches(steps[i].expected, got)) << "$ " << steps[i].command << "\nREADME:\n"
                                                     << steps[i].expected << "printed:\n" << got;
    }
}

}  // namespace
