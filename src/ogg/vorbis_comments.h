#pragma once
// The comments of a Vorbis stream as libvorbis hands them over, for lookup by key.
#include <vorbis/codec.h>

#include "util/text_helpers.h"
#include "xiph/comment_list.h"

namespace adec::ogg {

using util::LeadingNumber;
using xiph::kMaxVorbisCommentBytes;
using xiph::kMaxVorbisComments;

// The first kMaxVorbisComments comments of a header, leaving out any longer than
// kMaxVorbisCommentBytes.
class VorbisComments : public xiph::CommentLookup {
public:
    explicit VorbisComments(const vorbis_comment* vc);
};

}  // namespace adec::ogg
