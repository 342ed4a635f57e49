// The Ogg Vorbis branch behind the format-branch interface.
#include "ogg/ogg_branch.h"

#include "ogg/ogg_comment_writer.h"

namespace adec::ogg {
namespace {

class OggVorbisBranch final : public branch::FormatBranch {
public:
    void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts*) const override {
        ogg::FillMetaData(path, meta);
    }
    bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) const override {
        return ogg::UpdateTag(path, meta, fields);
    }
    branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request) const override {
        return ogg::Decode(path, request);
    }
};

}  // namespace

const branch::FormatBranch& OggBranch() {
    static const OggVorbisBranch branch;
    return branch;
}

bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) { return UpdateOggComments(path, meta, fields); }

}  // namespace adec::ogg
