#pragma once
// Tag updates of Ogg Vorbis files: the shared Ogg comment rewriter with Vorbis's header rules.
#include <cstdint>

#include "adec.h"
#include "ogg/ogg_tag_layout.h"
#include "xiph/ogg_comment_writer.h"

namespace adec::ogg {

using xiph::BuildTaggedOgg;

// Rewrites the file's comment header with the fields named in `fields`; true when the file
// was replaced with the new contents (or holds them already).
inline bool UpdateOggComments(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL) {
    return xiph::RewriteOggComments(path, xiph::kVorbisComments, meta, fields);
}

}  // namespace adec::ogg
