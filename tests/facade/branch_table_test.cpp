// The facade's branch table: which entry a path goes to, and the order in which path rules,
// content tests and the fallback are asked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "facade/branch_table.h"

namespace {

using adec::facade::BranchEntry;
using adec::facade::BranchFor;

TEST(BranchTable, ThreeLetterRulesThenTheOggFallback) {
    struct Case {
        const char* path;
        const char* branch;
    } cases[] = {
        {"a.mp3", "MP3"},        {"A.MP3", "MP3"},   {"mp3", "MP3"},        {"dir.ogg/xmp3", "MP3"},
        {"a.aac", "AAC"},        {"a.M4a", "AAC"},   {"a.mp4", "AAC"},      {"a.mp3.ogg", "Ogg Vorbis"},
        {"a.ogg", "Ogg Vorbis"}, {"a.wav", "Ogg Vorbis"}, {"ab", "Ogg Vorbis"}, {"", "Ogg Vorbis"},
    };
    for (const Case& c : cases) EXPECT_STREQ(BranchFor(c.path).name, c.branch) << c.path;
}

// A table with content tests, as further branches add them: a path rule wins over every
// content test, content tests are asked in table order and only for paths no rule takes, and
// the fallback's own test is never asked.
std::string gAsked;
bool EndsInX(const char* path) { return path[std::strlen(path) - 1] == 'x'; }
bool ClaimsFirst(const char* path) { gAsked += "1"; return std::strstr(path, "one") != nullptr; }
bool ClaimsSecond(const char* path) { gAsked += "2"; return std::strstr(path, "o") != nullptr; }
bool ClaimsFallback(const char*) { gAsked += "F"; return true; }

TEST(BranchTable, ContentTestsComeAfterThePathRules) {
    const adec::branch::FileResult file = adec::branch::FileResult::kStatusCode;
    const adec::branch::BlockResult block = adec::branch::BlockResult::kAlways;
    const BranchEntry table[] = {
        {"first", nullptr, ClaimsFirst, nullptr, file, block},
        {"x", EndsInX, nullptr, nullptr, file, block},
        {"second", nullptr, ClaimsSecond, nullptr, file, block},
        {"fallback", nullptr, ClaimsFallback, nullptr, file, block},
    };
    struct Case {
        const char* path;
        const char* branch;
        const char* asked;
    } cases[] = {
        {"one.x", "x", ""},             // the path rule is asked first
        {"one.ogg", "first", "1"},      // the first content test that claims it
        {"two.ogg", "second", "12"},    // both claim "o"; the first in the table that does wins
        {"three.wav", "fallback", "12"},
    };
    for (const Case& c : cases) {
        gAsked.clear();
        EXPECT_STREQ(BranchFor(c.path, table).name, c.branch) << c.path;
        EXPECT_EQ(gAsked, c.asked) << c.path;
    }
}

}  // namespace
