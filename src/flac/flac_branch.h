#pragma once
// The FLAC branch: FLAC files (".flac") and FLAC in Ogg (an Ogg file whose first packet is
// FLAC's mapping header), behind the format-branch interface.
#include <cstdint>

#include "adec.h"
#include "branch/format_branch.h"
#include "branch/results.h"

namespace adec::flac {

const branch::FormatBranch& FlacBranch();
// CAdec's results for the format: the input's size; a block only for decoded PCM.
inline constexpr branch::FileResult kFileResult = branch::FileResult::kInputBytes;
inline constexpr branch::BlockResult kBlockResult = branch::BlockResult::kWhenDecoded;

// True for a path ending in ".flac" in any case.
bool IsFlacPath(const char* path);

// CodecType 7 even when the file cannot be read; facts (when given) receive the source's depth.
void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts);
// Writes the record's fields named in `fields` (ADEC_FIELD_... bits); true when written.
bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields);
// 16-bit PCM by the depth rule of flac_decoder.h; the result's inputBytes is the file's size.
branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request);

}  // namespace adec::flac
