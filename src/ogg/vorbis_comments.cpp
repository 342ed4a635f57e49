/*
 * Turns libvorbis's comment array into the entries that the base class looks up, leaving out null
 * and overlong ones; a null list gives no entries.
 */
#include "ogg/vorbis_comments.h"

#include <algorithm>

namespace adec::ogg {

VorbisComments::VorbisComments(const vorbis_comment* vc) {
    if (vc == nullptr || vc->user_comments == nullptr) return;
    const int count = std::min(vc->comments, static_cast<int>(kMaxVorbisComments));
    for (int i = 0; i < count; ++i) {
        if (vc->user_comments[i] == nullptr) continue;
        const int len = vc->comment_lengths != nullptr ? vc->comment_lengths[i] : 0;
        if (len > 0 && static_cast<size_t>(len) > kMaxVorbisCommentBytes) continue;
        // A missing or negative length gives an empty entry.
        entries_.emplace_back(vc->user_comments[i], len > 0 ? static_cast<size_t>(len) : 0);
    }
}

}  // namespace adec::ogg
