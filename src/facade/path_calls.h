#pragma once
// The facade's operations for callers that hold a path rather than a CAdec (the path
// exports): the record with the stream facts, and a decode by request, each through the
// path's branch as CAdec's methods go.
#include "adec.h"
#include "branch/format_branch.h"

namespace adec::facade {

// CAdec::FillMetaData with the facts beside the record (facts may be null).
void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts);
// A decode by the path's branch; the result's block (if any) is the caller's.
branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request);

}  // namespace adec::facade
