// Tags of Ogg Opus files: OpusTags read through the Vorbis comment field map, and written by
// the page-level comment rewriter that Ogg Vorbis files use too.
#include "opus/opus_tags.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "opus/opus_branch.h"
#include "xiph/comment_fields.h"
#include "xiph/comment_list.h"
#include "xiph/ogg_comment_writer.h"

namespace adec::opus {

void FillTags(const OpusTags* tags, TMetaData* meta) {
    if (tags == nullptr || tags->user_comments == nullptr || tags->comments <= 0) return;
    // the first kMaxVorbisComments comments, leaving out any longer than kMaxVorbisCommentBytes
    const int count = std::min(tags->comments, static_cast<int>(xiph::kMaxVorbisComments));
    std::vector<std::string_view> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int length = tags->comment_lengths != nullptr ? tags->comment_lengths[i] : 0;
        if (tags->user_comments[i] == nullptr || length < 0 || static_cast<size_t>(length) > xiph::kMaxVorbisCommentBytes) {
            continue;
        }
        entries.emplace_back(tags->user_comments[i], static_cast<size_t>(length));
    }
    FillTags(std::move(entries), meta);
}

void FillTags(std::vector<std::string_view> comments, TMetaData* meta) {
    if (comments.empty()) return;
    xiph::ReadRecordFields(xiph::CommentLookup(std::move(comments)), meta, xiph::FieldKeys{/*composer=*/true});
}

bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) {
    return xiph::RewriteOggComments(path, xiph::kOpusTags, meta, fields);
}

}  // namespace adec::opus
