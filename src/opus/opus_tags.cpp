// Tags of Ogg Opus files: OpusTags read through the Vorbis comment field map, and written by
// the page-level comment rewriter that Ogg Vorbis files use too.
#include "ogg/ogg_comment_writer.h"
#include "ogg/vorbis_comments.h"
#include "opus/opus_branch.h"
#include "opus/opus_tags.h"

namespace adec::opus {

void FillTags(const OpusTags* tags, TMetaData* meta) {
    if (tags == nullptr || tags->comments <= 0) return;
    ogg::FillRecordTags(ogg::VorbisComments(tags->user_comments, tags->comment_lengths, tags->comments), meta);
}

bool OpusBranch::UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) const {
    return ogg::UpdateOggComments(path, meta, fields, ogg::kOpusTags);
}

}  // namespace adec::opus
