#pragma once
// Just enough JSON output for one object per line.
#include <string>
#include <string_view>

#include "adec.h"

namespace adec_cli {

std::string JsonString(std::string_view text);

class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view text);
    JsonObject& Add(std::string_view key, long long number);
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    std::string Str() const { return "{" + body_ + "}"; }

private:
    void Key(std::string_view key);
    std::string body_;
};

// The metadata record as JSON members (field names as in TMetaData).
void AddMetaData(JsonObject& obj, const TMetaData& meta);

}  // namespace adec_cli
