#pragma once
// Just enough JSON output: compact objects built member by member, and an indented form for people.
#include <cstdint>
#include <string>
#include <string_view>

#include "adec.h"

namespace adec_cli {

// A JSON string literal; bytes that are not valid UTF-8 become U+FFFD, so the output always parses.
std::string JsonString(std::string_view text);

class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view text);
    JsonObject& Add(std::string_view key, const char* text) { return Add(key, std::string_view(text)); }
    JsonObject& Add(std::string_view key, long long number);
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    std::string Str() const { return "{" + body_ + "}"; }

private:
    void Key(std::string_view key);
    std::string body_;
};

// [v0,v1,...]
std::string IntArray(const int32_t* items, int32_t count);

// The compact JSON text re-laid with two-space indents; arrays of plain values stay on one line.
std::string Pretty(std::string_view json);

// The metadata record as JSON members (field names as in TMetaData).
void AddMetaData(JsonObject& obj, const TMetaData& meta);

// A zero-terminated text field, read no further than its size.
std::string_view Field(const char* text, size_t size);

}  // namespace adec_cli
