#pragma once
// Writing ID3 tags: ID3v1 at the end of the file, ID3v2.3 at its start. Every write builds the
// complete new file and replaces the old one at once (util/file_replace.h), so a failure at
// any step leaves the file as it was.
#include <cstdint>
#include <span>
#include <vector>

#include "adec.h"
#include "id3/id3v1.h"
#include "id3/id3v2.h"

namespace adec::id3 {

// A rewritten ID3v2 tag is this long (header included) unless its frames need more.
inline constexpr int32_t kId3v2RewriteLength = 4096;

// Replaces the file's ID3v1 tag, or appends one.
bool WriteId3v1(const char* path, const TId3v1Tag& tag);
// Writes an ID3v2.3 tag with the tag's title, artist, album, track, year, genre and composer.
// Other frames of the old tag are kept. The old tag is overwritten in place when the new one
// fits it and it is at most 4096 bytes long; otherwise the file gets a new 4096-byte tag (or
// as long as its frames need).
bool WriteId3v2(const char* path, const TId3v2Tag& tag);
// Both in one replacement; a null tag is not written. The old ID3v2 frames of the fields not
// named in `fields` (ADEC_FIELD_... bits) are carried like its other frames.
bool WriteId3Tags(const char* path, const TId3v1Tag* v1, const TId3v2Tag* v2, uint32_t fields = ADEC_FIELD_ALL);

// The frames that WriteId3v2 writes for the tag's own values, in slot order.
std::vector<uint8_t> Id3v2ValueFrames(const TId3v2Tag& tag);
// A complete version 2.3 tag: header, frames, and zero padding up to `length` when it is longer.
std::vector<uint8_t> BuildId3v2Tag(std::span<const uint8_t> frames, int64_t length);

}  // namespace adec::id3
