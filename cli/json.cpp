/*
 * Builds JSON text by appending to strings, with no document tree in between. JsonObject gathers
 * its members in body_, and Str adds the outer braces, so an object can be read out at any point
 * and nested in another through AddRaw. Text passes through JsonString, which checks UTF-8 and
 * escapes, while numbers and raw JSON are appended as they are. Pretty works on the finished text
 * in one pass, tracking open brackets on a stack.
 */
#include "json.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "text.h"

namespace adec_cli {
namespace {

void AppendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
    }
}

void Indent(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

// End of the string literal that starts at json[i] (the index of its closing quote).
size_t StringEnd(std::string_view json, size_t i) {
    // A backslash skips the character after it, so an escaped quote does not end the string. If no
    // closing quote is found, the result is at or past json.size().
    for (++i; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] == '\\') ++i;
    }
    return i;
}

// True when the array opening at json[i] holds no object or array.
bool FlatArray(std::string_view json, size_t i) {
    // Strings are jumped over whole, so a bracket inside one does not count: [1,"[",2] is flat.
    for (++i; i < json.size() && json[i] != ']'; ++i) {
        if (json[i] == '"') i = StringEnd(json, i);
        else if (json[i] == '[' || json[i] == '{') return false;
    }
    return true;
}

}  // namespace

// A field with no zero byte is taken at its full size, so the text never runs into the next
// member.
std::string_view Field(const char* text, size_t size) {
    const void* end = std::memchr(text, '\0', size);
    return {text, end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : size};
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size();) {
        // A length of 0 marks an invalid byte. Only that byte is replaced and reading resumes at
        // the next one, so valid text after it is kept.
        const size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else if (n == 1) {
            AppendEscaped(out, static_cast<unsigned char>(text[i++]));
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out + "\"";
}

void JsonObject::Key(std::string_view key) {
    // An empty body_ means this is the first member, which takes no comma. Repeated keys are not
    // detected.
    if (!body_.empty()) body_ += ",";
    body_ += JsonString(key) + ":";
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) {
    Key(key);
    body_ += JsonString(text);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, long long number) {
    Key(key);
    body_ += std::to_string(number);
    return *this;
}

// The text goes in unescaped and unchecked, so it must be one complete JSON value, such as the
// result of Str or IntArray.
JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    body_ += json;
    return *this;
}

// A count of 0 or less gives [] without touching items.
std::string IntArray(const int32_t* items, int32_t count) {
    std::string out = "[";
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) out += ",";
        out += std::to_string(items[i]);
    }
    return out + "]";
}

// Expects compact, well-formed JSON: spaces between tokens would be copied through, and a closing
// bracket without its opener would pop an empty stack.
std::string Pretty(std::string_view json) {
    std::string out;
    int depth = 0;
    std::vector<bool> flat;  // per open bracket: laid on one line
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        // Read before the stack changes, so a closing bracket is laid out by the state of the
        // container it closes.
        const bool inFlat = !flat.empty() && flat.back();
        if (c == '"') {
            const size_t end = StringEnd(json, i);
            out.append(json.substr(i, end - i + 1));
            i = end;
        } else if (c == '{' || c == '[') {
            const bool next = c == '[' && FlatArray(json, i);
            // Empty objects and arrays count as flat, so they print as {} or [] without a line
            // break inside.
            const bool empty = i + 1 < json.size() && (json[i + 1] == '}' || json[i + 1] == ']');
            flat.push_back(next || empty);
            out += c;
            ++depth;
            if (!flat.back()) Indent(out, depth);
        } else if (c == '}' || c == ']') {
            --depth;
            if (!inFlat) Indent(out, depth);
            out += c;
            flat.pop_back();
        } else if (c == ',') {
            out += ',';
            if (inFlat) out += ' ';
            else Indent(out, depth);
        } else if (c == ':') {
            out += ": ";
        } else {
            out += c;
        }
    }
    return out;
}

void AddMetaData(JsonObject& obj, const TMetaData& m) {
// The member's name becomes the key and sizeof bounds the read, so TEXT works only for char
// arrays; on a pointer, sizeof would give the pointer's size.
#define TEXT(f) obj.Add(#f, Field(m.f, sizeof m.f))
    TEXT(FilePath);
    TEXT(FileName);
    TEXT(Title);
    TEXT(Artist);
    TEXT(Album);
    TEXT(Genre);
    obj.Add("Year", m.Year);
    TEXT(Composer);
    obj.Add("Track", m.Track);
    obj.Add("Duration", m.Duration);
    obj.Add("FileSize", m.FileSize);
    TEXT(FormatName);
    obj.Add("CodecType", m.CodecType);
    obj.Add("Bitrate", m.Bitrate);
    obj.Add("BitrateMode", m.BitrateMode);
    obj.Add("Channels", m.Channels);
    obj.Add("SampleRate", m.SampleRate);
    obj.Add("BitsPerSample", m.BitsPerSample);
    obj.Add("QualityClass", m.QualityClass);
#undef TEXT
}

}  // namespace adec_cli
