#pragma once
// The table of format branches that CAdec consults once per operation. Entries are asked in
// order: the three-letter extension rules first (".aac", ".m4a", ".mp4" AAC; ".mp3" MP3, any
// case, the last three characters of the path), then further path rules; a path that none
// takes goes to the Ogg fallback, whose content tests (`claims`, asked in table order) may
// hand it to another branch first. Adding a branch is one entry, plus a content test when its
// files may also come under Ogg names.
#include <cstdint>

#include "branch/format_branch.h"

namespace adec::facade {

// How CAdec's results come from a branch's DecodeResult: each format's contract.
enum class FileResult {
    kStatusCode,   // 0 success; else the branch's reason (1 no decoder, 2 cannot open, 3 no
                   // audio, -1 the WAV file not written)
    kInputBytes,   // the input file's size (clamped to the int range); 0 on failure
    kOutputBytes,  // PCM plus header bytes written (clamped); 1 cannot open; 0 other failures
};
enum class BlockResult {
    kAlways,         // a block on every path, empty on failure
    kWhenCounted,    // none when nothing was counted (no PCM, no header); 1-count failures keep an empty block
    kWhenPcm,        // none on failure or when no PCM was kept
};

struct BranchEntry {
    const char* name;
    // The path rule (on the path's text alone); null: the entry only claims by content.
    bool (*matchesPath)(const char* path);
    // A content test for paths that would go to the Ogg fallback; null: none.
    bool (*claims)(const char* path);
    const branch::FormatBranch* branch;
    FileResult fileResult;
    BlockResult blockResult;
};

// The entry of the path's branch (the Ogg fallback when no rule takes it).
const BranchEntry& BranchFor(const char* path);

// CAdec's results from a branch's decode, by the entry's contract.
int FileResultOf(const BranchEntry& entry, const branch::DecodeResult& result);
tDataBlock* BlockResultOf(const BranchEntry& entry, branch::DecodeResult& result);

// True when the last three characters of the path are `upper3` in any case.
bool EndsWithLetters(const char* path, const char* upper3);

}  // namespace adec::facade
