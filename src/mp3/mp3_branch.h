#pragma once
// The MP3 branch: the format branch of ".mp3" paths, and its three operations.
#include "adec.h"
#include "branch/format_branch.h"
#include "branch/results.h"

namespace adec::mp3 {

const branch::FormatBranch& Mp3Branch();
// CAdec's results for the format: a status code (0 written); always a block.
inline constexpr branch::FileResult kFileResult = branch::FileResult::kStatusCode;
inline constexpr branch::BlockResult kBlockResult = branch::BlockResult::kAlways;

// Fills the record when the decoder module is there and the file holds MPEG audio; else
// leaves it as it is.
void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts = nullptr);
// Writes the record's fields named in `fields` (ADEC_FIELD_... bits); true when the file's tags were written.
bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL);
branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request);

}  // namespace adec::mp3
