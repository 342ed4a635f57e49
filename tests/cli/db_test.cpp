// adec db end to end on real music: a folder added with links and damaged files among it,
// queries, the duplicates report (markup in tags and paths escaped), remove and stats, and
// every member printed is one docs/json.md names.
#include <gtest/gtest.h>

#include <set>

#include "cli/cli_support.h"
#include "support/test_support.h"

namespace {

using adec_cli_test::DocumentedMembers;
using adec_cli_test::Json;
using adec_cli_test::ParseJson;
using adec_cli_test::ParseLines;
using adec_cli_test::RunAdec;
using adec_test::Quote;

// The suite needs this piece to be installed, and its length matters: clips are cut from it at
// fixed times, and the duration of a stored copy is checked at the end.
const std::string kMusic = "/usr/share/games/frozen-bubble/snd/introzik.ogg";

// The music files are made once for the suite and shared through dir_. The store lies in the same
// directory, so tracks added by one test would be seen by the next.
class DbVerb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir;
        const std::string lib = dir_->File("lib");
        ASSERT_EQ(adec_test::Run("mkdir -p " + Quote(lib)), 0);
        Ffmpeg("-i " + Quote(kMusic) + " -c:a libvorbis -q:a 2 -metadata title='<script>alert(\"x\")</script> & co' " +
               Quote(lib + "/<b>piece's & \"x\".ogg"));
        Ffmpeg("-i " + Quote(kMusic) + " -c:a libmp3lame -b:a 160k " + Quote(lib + "/piece.mp3"));
        // Cut from second 60 on and kept outside lib, so it is not stored itself; a query with it
        // must find the stored pieces at an offset of about 60000 ms.
        Ffmpeg("-ss 60 -t 25 -i " + Quote(kMusic) + " -c:a aac -b:a 96k " + Quote(dir_->File("clip.m4a")));
        Ffmpeg("-ss 10 -t 12 -i " + Quote(kMusic) + " -c:a libvorbis " + Quote(dir_->File("short.ogg")));
        // Links name a stored file again; damaged files are reported and the batch goes on.
        ASSERT_EQ(adec_test::Run("ln " + Quote(lib + "/piece.mp3") + " " + Quote(lib + "/hardlink.mp3")), 0);
        ASSERT_EQ(adec_test::Run("ln -s piece.mp3 " + Quote(lib + "/symlink.mp3")), 0);
        auto bytes = adec_test::ReadFile(lib + "/piece.mp3");
        // At 160 kbit/s a second of sound takes 20000 bytes, so about 1.5 seconds are left.
        bytes.resize(30000);
        adec_test::WriteFile(lib + "/cut.mp3", bytes);
        adec_test::WriteText(lib + "/noise.ogg", std::string(20000, 'n'));
        // A synthetic sound unrelated to the piece, for the query that must come back with no
        // matches.
        adec_cli_test::MakeMusic("ogg", dir_->File("other.ogg"), 40.0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static void Ffmpeg(const std::string& args) {
        ASSERT_EQ(adec_test::Run("ffmpeg -nostdin -loglevel error -y " + args), 0) << args;
    }
    static std::string Store() { return dir_->File("music.adecdb"); }
    static adec_test::TempDir* dir_;
};
adec_test::TempDir* DbVerb::dir_ = nullptr;

std::set<std::string> Keys(const Json& o) {
    std::set<std::string> k;
    for (const auto& [key, v] : o.members) k.insert(key);
    return k;
}

// The object's members are all documented under `section`, and the ones always printed are there.
void ExpectDocumented(const Json& o, const std::string& section) {
    const auto doc = DocumentedMembers();
    ASSERT_TRUE(doc.count(section)) << section;
    const auto& names = doc.at(section);
    std::set<std::string> documented(names.begin(), names.end());
    for (const auto& key : Keys(o)) EXPECT_TRUE(documented.count(key)) << section << ": " << key;
    // The other direction of the check: a documented member that was not printed fails here. The
    // two names left out may be absent, but are still accepted above when printed.
    for (const auto& name : names)
        if (name != "FilePathBytes" && name != "Source") {
            EXPECT_TRUE(o.Has(name)) << section << ": " << name;
        }
}

// The order of the steps matters: the first add fills the store for the query and the duplicates
// report, the report yields the stored path of the MP3, remove takes that path, and the statistics
// count what is left.
TEST_F(DbVerb, AddsQueriesFindsDuplicatesRemovesAndDescribes) {
    const std::string db = Quote(Store()), lib = Quote(dir_->File("lib"));
    auto add = RunAdec("db add --db " + db + " --jobs 3 " + lib);
    // The two damaged files make the status 1 although two others were added. The output has one
    // line for each failure and then the summary, so 2 + 1 = 3 lines.
    EXPECT_EQ(add.status, 1) << add.err;
    auto lines = ParseLines(add.out);
    ASSERT_EQ(lines.size(), 3u) << add.out;
    const Json& summary = lines.back();
    ExpectDocumented(summary, "Add summary");
    EXPECT_EQ(summary["Added"].Int(), 2);  // the two pieces; the links are the same file
    EXPECT_EQ(summary["Failed"].Int(), 2);
    EXPECT_EQ(summary["Skipped"].Int(), 0);
    std::set<std::string> failed;
    for (size_t i = 0; i + 1 < lines.size(); ++i) failed.insert(lines[i]["FilePath"].text);
    EXPECT_EQ(failed, (std::set<std::string>{dir_->File("lib/cut.mp3"), dir_->File("lib/noise.ogg")}));
    EXPECT_NE(add.err.find("cut.mp3"), std::string::npos);
    add = RunAdec("db add --db " + db + " " + lib);
    EXPECT_EQ(ParseLines(add.out).back()["Skipped"].Int(), 2);

    auto query = RunAdec("db query --db " + db + " " + Quote(dir_->File("clip.m4a")) + " " +
                         Quote(dir_->File("other.ogg")));
    EXPECT_EQ(query.status, 0) << query.err;
    lines = ParseLines(query.out);
    ASSERT_EQ(lines.size(), 2u);
    ExpectDocumented(lines[0], "Query result");
    // Json keeps its members in a sorted map, so the printed order can only be checked on the raw
    // text.
    EXPECT_EQ(query.out.rfind("{\"FilePath\":", 0), 0u);
    // The left side is found only where the first match opens with FilePath; the right side is the
    // index of the first Matches key, past its comma. If both searches fail, the left is npos and
    // the right wraps to 0, so the check still fails.
    EXPECT_EQ(query.out.find("\"Matches\":[{\"FilePath\":"), query.out.find(",\"Matches\"") + 1);
    const Json& matches = lines[0]["Matches"];
    ASSERT_EQ(matches.items.size(), 2u);
    for (const Json& m : matches.items) {
        ExpectDocumented(m, "Match");
        EXPECT_NEAR(m["OffsetMs"].Int(), 60000, 200);
        EXPECT_GT(m["Score"].Int(), 20);
    }
    EXPECT_TRUE(lines[1]["Matches"].items.empty());
    // Twelve seconds are too little for a query: the result is an error line and status 1, not an
    // empty list of matches.
    const auto shortQuery = RunAdec("db query --db " + db + " " + Quote(dir_->File("short.ogg")));
    EXPECT_EQ(shortQuery.status, 1);
    EXPECT_TRUE(ParseJson(shortQuery.out).Has("error"));

    const std::string html = dir_->File("report.html");
    auto dups = RunAdec("db dups --db " + db + " --html " + Quote(html));
    EXPECT_EQ(dups.status, 0) << dups.err;
    lines = ParseLines(dups.out);
    ASSERT_EQ(lines.size(), 1u) << dups.out;
    ExpectDocumented(lines[0], "Duplicate group");
    EXPECT_EQ(lines[0]["Kind"].text, "duplicate");
    ASSERT_EQ(lines[0]["Members"].items.size(), 2u);
    int keepers = 0;
    std::string mp3;  // stored under the name the folder walk met first (hardlink.mp3)
    for (const Json& m : lines[0]["Members"].items) {
        if (m["FormatName"].text == "MPEG Version 1") mp3 = m["FilePath"].text;
        ExpectDocumented(m, "Duplicate member");
        keepers += m["Keeper"].boolean;
        if (m["Keeper"].boolean) {
            EXPECT_EQ(m["FormatName"].text, "MPEG Version 1");  // 160k beats Ogg q2
        }
    }
    EXPECT_EQ(keepers, 1);
    const auto bytes = adec_test::ReadFile(html);
    const std::string page(bytes.begin(), bytes.end());
    // These two checks prove that the texts reached the page, the next two that no raw copy did.
    // The latter also bar the page's own markup from using script or b tags.
    EXPECT_NE(page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;piece&#39;s &amp; &quot;x&quot;.ogg"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("<polygon") != std::string::npos || page.find("<path") != std::string::npos, true);

    EXPECT_EQ(mp3, dir_->File("lib/hardlink.mp3"));
    // The second path is not in the store. That costs the exit status but does not keep the first
    // from being removed, and the results come in argument order.
    const auto remove = RunAdec("db remove --db " + db + " " + Quote(mp3) + " " +
                                Quote(dir_->File("lib/never.mp3")));
    EXPECT_EQ(remove.status, 1);
    lines = ParseLines(remove.out);
    ASSERT_EQ(lines.size(), 2u);
    ExpectDocumented(lines[0], "Remove result");
    EXPECT_TRUE(lines[0]["Removed"].boolean);
    EXPECT_FALSE(lines[1]["Removed"].boolean);
    const auto stats = RunAdec("db stats --db " + db);
    EXPECT_EQ(stats.status, 0);
    const Json st = ParseJson(stats.out);
    ExpectDocumented(st, "Store statistics");
    // Of the two stored tracks the MP3 is gone, so the count and the duration are those of the Ogg
    // copy alone.
    EXPECT_EQ(st["Tracks"].Int(), 1);
    EXPECT_NEAR(st["DurationMs"].Int(), 195500, 200);
    EXPECT_EQ(st["CodeVersion"].Int(), 1);

    // Command-line and store errors.
    EXPECT_EQ(RunAdec("db add " + lib).status, 2);
    // Status 2 stands for a bad command line, as against 1 for a run that failed on its files or
    // its store.
    EXPECT_EQ(RunAdec("db frobnicate --db " + db).status, 2);
    const auto missing = RunAdec("db query --db " + Quote(dir_->File("none.adecdb")) + " " + lib);
    EXPECT_EQ(missing.status, 1);
    // A query must not create the store it failed to find.
    EXPECT_FALSE(adec_test::FileExists(dir_->File("none.adecdb")));
}

}  // namespace
