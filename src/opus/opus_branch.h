#pragma once
// The Ogg Opus branch: Opus streams in Ogg (.opus files, and .ogg/.oga files whose first
// packet is an Opus identification header), read through libopusfile.
#include "branch/format_branch.h"

namespace adec::opus {

class OpusBranch final : public branch::FormatBranch {
public:
    void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts) const override;
    bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) const override;
    branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request) const override;
};

}  // namespace adec::opus
