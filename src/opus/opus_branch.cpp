// The Ogg Opus branch behind the format-branch interface.
#include "opus/opus_branch.h"

namespace adec::opus {
namespace {

class OggOpusBranch final : public branch::FormatBranch {
public:
    void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts*) const override {
        opus::FillMetaData(path, meta);
    }
    bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) const override {
        return opus::UpdateTag(path, meta, fields);
    }
    branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request) const override {
        return opus::Decode(path, request);
    }
};

}  // namespace

const branch::FormatBranch& OpusBranch() {
    static const OggOpusBranch branch;
    return branch;
}

}  // namespace adec::opus
