#pragma once
// The comment header packet that a tag update of an Ogg stream writes.
#include <cstdint>
#include <vector>

#include "adec.h"
#include "xiph/ogg_tag_layout.h"

namespace adec::xiph {

// The codec's comment signature (FLAC: the VORBIS_COMMENT block header, flagged last when no
// other block follows), the old vendor (in a 250-byte field, or as it was), the record's tags
// (RecordComments: the record's keys first, then the old header's other comments in their
// order), and for codecs that have them the old framing byte or binary data. Empty when the
// packet would hold more than kMaxVorbisComments comments (a reader takes no more), or a FLAC
// block longer than its 24-bit length can say.
std::vector<uint8_t> BuildCommentPacket(const TOggTagLayout& layout, const TMetaData& meta,
                                        uint32_t fields = ADEC_FIELD_ALL);

}  // namespace adec::xiph
