/*
 * Looks up the path's branch on each call and forwards to it; a metadata read first resets its
 * outputs, so meta must not be null.
 */
#include "facade/path_calls.h"

#include <cstring>

#include "facade/branch_table.h"

namespace adec::facade {

void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts) {
    std::memset(meta, 0, sizeof *meta);
    if (facts != nullptr) *facts = branch::StreamFacts{};
    BranchFor(path).branch->FillMetaData(path, meta, facts);
}

branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request) {
    return BranchFor(path).branch->Decode(path, request);
}

}  // namespace adec::facade
