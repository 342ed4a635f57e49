#pragma once
// Tag updates of Ogg Vorbis and Ogg Opus files: a new comment header written at page level.
#include <cstdint>
#include <span>
#include <vector>

#include "adec.h"
#include "ogg/ogg_tag_layout.h"

namespace adec::ogg {

// The whole file with the record's tags in a new comment header. When the new packet fits
// the second page in place of the old one, only that page changes (segment table, count,
// checksum, comment packet); otherwise the header pages are laid out afresh and the later
// pages of the stream are renumbered. False when the file cannot be rewritten.
bool BuildTaggedOgg(std::span<const uint8_t> file, const TOggTagLayout& layout, const TMetaData& meta,
                    std::vector<uint8_t>& out, uint32_t fields = ADEC_FIELD_ALL);

// Rewrites the file's comment header with the fields named in `fields`; true when the file
// was replaced with the new contents (or holds them already).
bool UpdateOggComments(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL,
                       const CommentCodec& codec = kVorbisComments);

}  // namespace adec::ogg
