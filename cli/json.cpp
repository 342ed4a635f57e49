#include "json.h"

#include <cstdio>
#include <cstring>

namespace adec_cli {
namespace {

std::string_view Field(const char* text, size_t size) {
    const void* end = std::memchr(text, '\0', size);
    return {text, end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : size};
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void JsonObject::Key(std::string_view key) {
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

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    body_ += json;
    return *this;
}

void AddMetaData(JsonObject& obj, const TMetaData& m) {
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
