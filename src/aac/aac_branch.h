#pragma once
// The AAC and MP4 branch: the format branch of ".aac", ".m4a" and ".mp4" paths, its three
// operations, and the six CAdec operations on it one by one (with CAdec's results).
#include "adec.h"
#include "branch/format_branch.h"
#include "branch/results.h"

namespace adec::aac {

const branch::FormatBranch& AacBranch();
// CAdec's results for the format: PCM plus header bytes; a block unless the file gave no stream.
inline constexpr branch::FileResult kFileResult = branch::FileResult::kOutputBytes;
inline constexpr branch::BlockResult kBlockResult = branch::BlockResult::kWhenCounted;

void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts = nullptr);
// Writes the record's fields named in `fields` (ADEC_FIELD_... bits); true when the file's tags were written.
bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL);
branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request);

int DecodeToFile(const char* path, const char* outPath);
int DecodeToFile_Mono(const char* path, const char* outPath);
tDataBlock* DecodeToMemory(const char* path);
tDataBlock* DecodeToMemory_partly(const char* path, int firstSecond, int lengthSeconds);

}  // namespace adec::aac
