// The Ogg Opus branch behind the format-branch interface.
#include "opus/opus_branch.h"

namespace adec::opus {

const branch::FormatBranch& OpusBranch() {
    static const branch::FunctionBranch<FillMetaData, UpdateTag, Decode> branch;
    return branch;
}

}  // namespace adec::opus
