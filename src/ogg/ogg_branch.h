#pragma once
// The Ogg Vorbis branch: the format branch that the facade's table falls back to, and its
// three operations.
#include "adec.h"
#include "branch/format_branch.h"
#include "branch/results.h"

namespace adec::ogg {

const branch::FormatBranch& OggBranch();
// CAdec's results for the format: the input's size; a block only for a decoded stream.
inline constexpr branch::FileResult kFileResult = branch::FileResult::kInputBytes;
inline constexpr branch::BlockResult kBlockResult = branch::BlockResult::kWhenDecoded;

void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts = nullptr);
// Writes the record's fields named in `fields` (ADEC_FIELD_... bits); true when the file's tags were written.
bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL);
// The file's logical stream 0 as 16-bit PCM; the result's inputBytes is the file's size.
branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request);

}  // namespace adec::ogg
