#pragma once
// Tag updates of Ogg streams: a new comment header written at page level, every other page
// kept byte for byte (apart from sequence numbers and checksums where pages move).
#include <cstdint>
#include <span>
#include <vector>

#include "adec.h"
#include "xiph/ogg_tag_layout.h"

namespace adec::xiph {

// The whole file with the record's tags in a new comment header. When the new packet fits
// the second page in place of the old one, only that page changes (segment table, count,
// checksum, comment packet); otherwise the header pages are laid out afresh and the later
// pages of the stream are renumbered. False when the file cannot be rewritten.
bool BuildTaggedOgg(std::span<const uint8_t> file, const TOggTagLayout& layout, const TMetaData& meta,
                    std::vector<uint8_t>& out, uint32_t fields = ADEC_FIELD_ALL);

// Rewrites the comment header of the file's stream of the codec with the fields named in
// `fields`; true when the file was replaced with the new contents (or holds them already).
// The replacement is all or nothing (util/file_replace.h).
bool RewriteOggComments(const char* path, const OggCommentCodec& codec, const TMetaData* meta,
                        uint32_t fields = ADEC_FIELD_ALL);

}  // namespace adec::xiph
