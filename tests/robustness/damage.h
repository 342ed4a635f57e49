#pragma once
// Damaged copies of valid music files: truncated, with flipped bits in headers and tags,
// zeroed ranges and huge values in length fields. Deterministic, so a failing copy is
// found again by its name.
#include <cstdint>
#include <string>
#include <vector>

namespace adec_robust {

enum class Format { Ogg, Mp3, Aac, Mp4, Flac, Opus };

struct DamagedFile {
    std::string name;  // what was done to the source, e.g. "truncate-27"
    std::vector<uint8_t> bytes;
};

// A length or count field inside a file.
struct Field {
    std::string what;
    size_t offset;
    int width;  // bytes: 1 to 4
    bool bigEndian;
};

// The length fields of one file of the format that the damage aims at.
std::vector<Field> LengthFields(Format format, const std::vector<uint8_t>& file);

// Every damaged copy of `valid`.
std::vector<DamagedFile> Damage(Format format, const std::vector<uint8_t>& valid);

// Recomputes the checksum of every whole Ogg page, so damage inside pages reaches the decoder.
void RefreshOggChecksums(std::vector<uint8_t>& file);

}  // namespace adec_robust
