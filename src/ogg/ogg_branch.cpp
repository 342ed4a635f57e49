// The Ogg Vorbis branch behind the format-branch interface.
#include "ogg/ogg_branch.h"

#include "ogg/ogg_comment_writer.h"

namespace adec::ogg {

const branch::FormatBranch& OggBranch() {
    static const branch::FunctionBranch<FillMetaData, UpdateTag, Decode> branch;
    return branch;
}

bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) { return UpdateOggComments(path, meta, fields); }

}  // namespace adec::ogg
