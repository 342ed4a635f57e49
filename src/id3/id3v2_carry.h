#pragma once
// The frames of an old tag that a rewrite keeps, in version 2.3 form.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adec.h"

namespace adec::id3 {

// True for the frame ids the writer fills itself for the fields named in `fields` (with the
// year, TDRC, which holds it in 2.4); old frames with these ids are not carried.
bool IsWriterOwnedId(std::string_view id, uint32_t fields = ADEC_FIELD_ALL);

// The frames of `oldTag` (header on) that are not writer-owned, as version 2.3 frames ready to
// append. Frames of a 2.3 tag are copied as they are; 2.4 frames are converted (a 2.4 date,
// TDRC, becomes the year, TYER, with TDAT and TIME for what it has of the day and the time);
// a 2.2 tag gives none. None at all (std::nullopt) when the old tag holds more than
// kMaxId3v2Frames frames: carrying only some of them would lose the others.
std::optional<std::vector<uint8_t>> CarriedId3v2Frames(std::span<const uint8_t> oldTag,
                                                       uint32_t fields = ADEC_FIELD_ALL);

}  // namespace adec::id3
