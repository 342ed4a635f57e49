#pragma once
// The Vorbis comment packet that a tag update writes.
#include <cstdint>
#include <vector>

#include "adec.h"
#include "ogg/ogg_tag_layout.h"

namespace adec::ogg {

// The old signature, the vendor in a 250-byte field, the record's tags (TITLE, ARTIST, ALBUM,
// TRACKNUMBER, DATE, GENRE; empty ones left out), then the old header's other comments in their
// order, and the old framing byte. Old comments under the six keys are dropped.
std::vector<uint8_t> BuildCommentPacket(const TOggTagLayout& layout, const TMetaData& meta);

}  // namespace adec::ogg
