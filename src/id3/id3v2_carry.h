#pragma once
// The frames of an old tag that a rewrite keeps, in version 2.3 form.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace adec::id3 {

// True for the frame ids the writer fills itself (and TDRC, which holds the year in 2.4);
// old frames with these ids are never carried.
bool IsWriterOwnedId(std::string_view id);

// The frames of `oldTag` (header on) that are not writer-owned, as version 2.3 frames ready to
// append. Frames of a 2.3 tag are copied as they are; 2.4 frames are converted; a 2.2 tag
// gives none.
std::vector<uint8_t> CarriedId3v2Frames(std::span<const uint8_t> oldTag);

}  // namespace adec::id3
