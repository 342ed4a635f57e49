#pragma once
// The Ogg Opus branch: Opus streams in Ogg (.opus files, and .ogg/.oga files whose first
// packet is an Opus identification header), read through libopusfile.
#include "branch/format_branch.h"
#include "branch/results.h"

namespace adec::opus {

const branch::FormatBranch& OpusBranch();
// CAdec's results for the format, as for Ogg Vorbis: the input's size; a block only for a
// decoded stream.
inline constexpr branch::FileResult kFileResult = branch::FileResult::kInputBytes;
inline constexpr branch::BlockResult kBlockResult = branch::BlockResult::kWhenDecoded;

// The record; no stream facts beside it (Opus has no sample depth of its own).
void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts = nullptr);
// Writes the record's fields named in `fields` (ADEC_FIELD_... bits); true when the file's tags were written.
bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL);
// The file's first link at 48 kHz; the result's inputBytes is the file's size.
branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request);

}  // namespace adec::opus
