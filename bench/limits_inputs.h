#pragma once
// Crafted worst-case inputs of about 1 MB each for the resource check: deep and numerous MP4
// boxes, ID3v2 tags of many frames, huge Vorbis and Opus comment headers, capture patterns,
// sync-word and ADTS garbage.
#include <cstdint>
#include <string>
#include <vector>

namespace adec_limits {

using Bytes = std::vector<uint8_t>;

struct CraftedInput {
    std::string name;  // with the extension that routes it to its format branch
    Bytes bytes;
};

struct BaseFiles {
    Bytes mp3, m4a, aac, ogg, opus;  // short valid files the crafted ones are built on
};

std::vector<CraftedInput> CraftInputs(const BaseFiles& base);

}  // namespace adec_limits
