#pragma once
// The Vorbis comment packet that a tag update writes.
#include <cstdint>
#include <vector>

#include "adec.h"
#include "ogg/ogg_tag_layout.h"

namespace adec::ogg {

// The codec's signature, the vendor (Vorbis: in a 250-byte field; Opus: as it was), the record's
// tags (TITLE, ARTIST, ALBUM, TRACKNUMBER, DATE, GENRE; empty ones left out), then the old
// header's other comments in their order, and the old framing byte (Vorbis) or binary data
// (Opus). A field not named in `fields` keeps its old comments unchanged in its place among the
// six; old comments under the keys of named fields are dropped.
// Empty when the packet would hold more than kMaxVorbisComments comments (a reader takes no more).
std::vector<uint8_t> BuildCommentPacket(const TOggTagLayout& layout, const TMetaData& meta,
                                        uint32_t fields = ADEC_FIELD_ALL);

}  // namespace adec::ogg
