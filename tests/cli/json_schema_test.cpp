// The documented JSON schema (docs/json.md) names exactly the members the program prints, in
// the order it prints them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cli/cli_support.h"
#include "support/test_support.h"

namespace {

using adec_cli_test::Json;
using adec_cli_test::ParseJson;
using adec_cli_test::RunAdec;
using adec_test::Quote;

using adec_cli_test::DocumentedMembers;
using adec_cli_test::Names;

std::set<std::string> Keys(const Json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.members) keys.insert(key);
    return keys;
}

// The object's members without those of the metadata record.
std::set<std::string> KeysBeyond(const Json& object, const Names& record) {
    std::set<std::string> keys = Keys(object);
    for (const auto& name : record) keys.erase(name);
    return keys;
}

// True when the names appear as members of the compact JSON line in this order, after `from`.
bool InOrder(const std::string& line, const Names& names, size_t from = 0) {
    for (const auto& name : names) {
        const size_t at = line.find("\"" + name + "\":", from);
        if (at == std::string::npos) return false;
        from = at;
    }
    return true;
}

TEST(JsonSchema, DocumentedMembersAreThoseTheProgramPrints) {
    const auto doc = DocumentedMembers();
    for (const char* section : {"Metadata record", "Index result", "Params", "Stretch", "Wave result", "Error object"}) {
        ASSERT_TRUE(doc.count(section)) << "docs/json.md has no table under '" << section << "'";
    }
    adec_test::TempDir dir;
    const std::string music = dir.File("music.ogg"), svg = dir.File("wave.svg");
    adec_cli_test::MakeMusic("ogg", music, 4.0);

    const auto info = RunAdec("info " + Quote(music));
    const auto index = RunAdec("index --params 3000,0,100,15000 " + Quote(music));
    const auto wave = RunAdec("wave " + Quote(music) + " --svg " + Quote(svg));
    ASSERT_EQ(info.status, 0);
    ASSERT_EQ(index.status, 0) << index.err;
    ASSERT_EQ(wave.status, 0) << wave.err;
    const Names& record = doc.at("Metadata record");
    const Json i = ParseJson(info.out), x = ParseJson(index.out), w = ParseJson(wave.out);

    EXPECT_EQ(Keys(i), std::set<std::string>(record.begin(), record.end()));
    EXPECT_TRUE(InOrder(info.out, record));
    // Index and wave results: the record, then the members of their own table.
    const auto checkExtra = [&](const std::string& section, const std::string& out, const Json& json) {
        SCOPED_TRACE(section);
        const Names& extra = doc.at(section);
        EXPECT_TRUE(InOrder(out, record));
        EXPECT_EQ(KeysBeyond(json, record), std::set<std::string>(extra.begin(), extra.end()));
        EXPECT_TRUE(InOrder(out, extra, out.find("\"QualityClass\":")));
    };
    checkExtra("Index result", index.out, x);
    checkExtra("Wave result", wave.out, w);
    const Names& params = doc.at("Params");
    const Names& stretch = doc.at("Stretch");
    EXPECT_EQ(Keys(x["Params"]), std::set<std::string>(params.begin(), params.end()));
    EXPECT_EQ(Keys(x["Stretch"]), std::set<std::string>(stretch.begin(), stretch.end()));

    // The error object: info's and index's for a missing file together use every member.
    const std::string missing = Quote(dir.File("missing.ogg"));
    std::set<std::string> errorKeys = Keys(ParseJson(RunAdec("info " + missing).out));
    const auto indexError = Keys(ParseJson(RunAdec("index " + missing).out));
    errorKeys.insert(indexError.begin(), indexError.end());
    const Names& error = doc.at("Error object");
    EXPECT_EQ(errorKeys, std::set<std::string>(error.begin(), error.end()));
}

}  // namespace
