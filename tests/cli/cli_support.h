#pragma once
// Running the built adec program and reading what it prints.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace adec_cli_test {

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built adec with the given shell-quoted argument text.
Output RunAdec(const std::string& args);

// A parsed JSON value: enough of the format to check the program's output strictly.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    bool Has(const std::string& key) const { return members.count(key) != 0; }
    const Json& operator[](const std::string& key) const;
    long long Int() const { return static_cast<long long>(number); }
};

// Parses one JSON text; throws std::runtime_error when it is not exactly one valid value.
Json ParseJson(const std::string& text);
// Each non-empty line of the text as one JSON value.
std::vector<Json> ParseLines(const std::string& text);

}  // namespace adec_cli_test

namespace adec_cli_test {

// The formats whose branches work, each with a fixture maker.
const std::vector<std::string>& Formats();

// A small tagged file of `format` ("ogg", "mp3", "m4a", "aac") made from a sox chord:
// Title "Title FORMAT", Artist "Artist", Album "Album", Year 2021, Track 3 (raw AAC: no tags).
void MakeMusic(const std::string& format, const std::string& path, double seconds, int rate = 44100,
               int channels = 2);

}  // namespace adec_cli_test

namespace adec_cli_test {

using Names = std::vector<std::string>;

// docs/json.md: section heading -> the member names of its table rows ("| `Name` | ..."), in order.
std::map<std::string, Names> DocumentedMembers();

}  // namespace adec_cli_test
