/*
 * Runs the adec program for the tests, turns its printed JSON into values they can index, and
 * makes small encoded music files to feed it. A test passes argument text to RunAdec, then hands
 * the captured output to ParseLines or ParseJson, which throw on malformed text instead of
 * returning a partial value. DocumentedMembers reads member names out of the docs page, so that
 * printed members can be held against it. Nothing is kept between calls but the fixed list of
 * formats.
 */
#include "cli_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace adec_cli_test {
namespace {

// A recursive descent parser with one shared cursor, at_. A value method leaves the cursor just
// past the last byte of its value, so the caller can go straight on to a comma or closing bracket.
// Errors are thrown, so no method has a failure result to check.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    Json Document() {
        Json v = Value();
        Space();
        if (at_ != s_.size()) Fail("text after the value");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& why) const {
        throw std::runtime_error("JSON: " + why + " at " + std::to_string(at_) + " in: " + s_.substr(0, 200));
    }
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
    }
    // Consumes the byte only on a match, which lets callers probe for a comma or closing bracket
    // without losing their place. Leading white space is consumed either way.
    bool Take(char c) {
        Space();
        if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("expected '") + c + "'");
    }
    bool Word(const char* w) {
        const std::string word = w;
        // compare stops at the end of the text, so a cut word such as "tru" just fails to match.
        // "truex" matches here, and its x is rejected by whatever reads next.
        if (s_.compare(at_, word.size(), word) != 0) return false;
        at_ += word.size();
        return true;
    }
    Json Value() {
        Space();
        if (at_ >= s_.size()) Fail("no value");
        Json v;
        const char c = s_[at_];
        if (c == '{') v = ObjectValue();
        else if (c == '[') v = ArrayValue();
        else if (c == '"') v.kind = Json::String, v.text = StringValue();
        else if (Word("true")) v.kind = Json::Bool, v.boolean = true;
        else if (Word("false")) v.kind = Json::Bool;
        else if (Word("null")) v.kind = Json::Null;
        else v = NumberValue();
        return v;
    }
    Json ObjectValue() {
        Json v;
        v.kind = Json::Object;
        Expect('{');
        if (Take('}')) return v;
        do {
            // StringValue looks at the current byte without skipping space, so the gap after a
            // brace or comma has to be passed here. After a trailing comma it meets the closing
            // brace and fails.
            Space();
            const std::string key = StringValue();
            Expect(':');
            // emplace leaves an existing entry alone and reports false, which is how a repeated
            // key is caught; a plain assignment would hide it.
            if (!v.members.emplace(key, Value()).second) Fail("duplicate key " + key);
        } while (Take(','));
        Expect('}');
        return v;
    }
    Json ArrayValue() {
        Json v;
        v.kind = Json::Array;
        Expect('[');
        if (Take(']')) return v;
        do v.items.push_back(Value());
        while (Take(','));
        Expect(']');
        return v;
    }
    std::string StringValue() {
        if (at_ >= s_.size() || s_[at_] != '"') Fail("expected a string");
        std::string out;
        // The loop header steps over one byte after each round, so an escape has to leave the
        // cursor on its own final byte.
        for (++at_; at_ < s_.size() && s_[at_] != '"'; ++at_) {
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c < 0x20) Fail("control byte in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (++at_ >= s_.size()) Fail("cut escape");
            switch (s_[at_]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': out += Unicode(); break;
                default: Fail("bad escape");
            }
        }
        if (at_ >= s_.size()) Fail("unterminated string");
        ++at_;
        return out;
    }
    // \uXXXX below U+0800 (all the program escapes), as UTF-8.
    std::string Unicode() {
        // The cursor is on the u, so the digits lie at at_ + 1 to at_ + 4 and the last of them
        // must be inside the text.
        if (at_ + 4 >= s_.size()) Fail("cut \\u");
        const unsigned cp = std::stoul(s_.substr(at_ + 1, 4), nullptr, 16);
        at_ += 4;
        std::string out;
        // From 0x80 up, two bytes are needed: for 00e9, 0xE9 >> 6 is 3 and gives 0xC3, the low six
        // bits are 0x29 and give 0xA9.
        if (cp < 0x80) out += static_cast<char>(cp);
        else out += static_cast<char>(0xC0 | (cp >> 6)), out += static_cast<char>(0x80 | (cp & 0x3F));
        return out;
    }
    Json NumberValue() {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        while (at_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[at_])) || s_[at_] == '.' ||
                                   s_[at_] == 'e' || s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-'))
            ++at_;
        if (at_ == start) Fail("unexpected byte");
        Json v;
        v.kind = Json::Number;
        v.number = std::stod(s_.substr(start, at_ - start));
        return v;
    }

    const std::string& s_;
    size_t at_ = 0;
};

std::string Slurp(const std::string& path) {
    const auto bytes = adec_test::ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace

const Json& Json::operator[](const std::string& key) const {
    auto it = members.find(key);
    // Unlike std::map, indexing does not insert. A value that is not an object has no members, so
    // it throws here too.
    if (it == members.end()) throw std::runtime_error("JSON: no member " + key);
    return it->second;
}

Json ParseJson(const std::string& text) { return Parser(text).Document(); }

std::vector<Json> ParseLines(const std::string& text) {
    std::vector<Json> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) values.push_back(ParseJson(line));
    }
    return values;
}

Output RunAdec(const std::string& args) {
    adec_test::TempDir dir;
    const std::string out = dir.File("out"), err = dir.File("err");
    Output o;
    // The two streams go to separate files, so the JSON can be parsed without messages mixed in.
    o.status = adec_test::Run(adec_test::Quote(adec_test::BuildPath("adec")) + " " + args + " >" + out + " 2>" + err);
    o.out = Slurp(out);
    o.err = Slurp(err);
    return o;
}

}  // namespace adec_cli_test

namespace adec_cli_test {

using adec_test::Quote;

const std::vector<std::string>& Formats() {
    static const std::vector<std::string> formats = {"ogg", "mp3", "m4a", "aac"};
    return formats;
}

void MakeMusic(const std::string& format, const std::string& path, double seconds, int rate, int channels) {
    const std::string wav = path + ".wav";
    adec_test::SynthWav(wav, seconds, rate, channels);
    const std::string title = "Title " + format;
    std::string cmd;
    if (format == "ogg") {
        cmd = "oggenc -Q -q 2 -t " + Quote(title) + " -a Artist -l Album -d 2021 -N 3 -o " + Quote(path) + " " +
              Quote(wav);
    } else if (format == "mp3") {
        cmd = "lame --quiet -b 128 --id3v2-only --tt " + Quote(title) + " --ta Artist --tl Album --ty 2021 --tn 3 " +
              Quote(wav) + " " + Quote(path);
    } else if (format == "m4a") {
        cmd = "ffmpeg -loglevel error -y -i " + Quote(wav) + " -c:a aac -b:a 96k -metadata title=" + Quote(title) +
              " -metadata artist=Artist -metadata album=Album -metadata date=2021 -metadata track=3 " + Quote(path);
    } else if (format == "aac") {
        cmd = "ffmpeg -loglevel error -y -i " + Quote(wav) + " -c:a aac -b:a 96k -f adts " + Quote(path);
    }
    if (adec_test::Run(cmd) != 0) throw std::runtime_error("fixture failed: " + cmd);
    std::remove(wav.c_str());
}

}  // namespace adec_cli_test

namespace adec_cli_test {

// A page that cannot be opened gives an empty map, not an error, so callers must check that their
// section is there.
std::map<std::string, Names> DocumentedMembers() {
    std::ifstream in(std::string(ADEC_DOCS_DIR) + "/json.md");
    std::map<std::string, Names> sections;
    std::string heading;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind('#', 0) == 0) {
            // "## Add summary" has its first space at index 2, so the heading is kept from index
            // 3. The rows that follow are filed under it until the next heading.
            heading = line.substr(line.find(' ') + 1);
        } else if (line.rfind("| `", 0) == 0) {
            const size_t end = line.find('`', 3);
            sections[heading].push_back(line.substr(3, end - 3));
        }
    }
    return sections;
}

}  // namespace adec_cli_test
