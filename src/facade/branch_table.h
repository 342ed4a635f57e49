#pragma once
// The table of format branches that CAdec consults once per operation. Entries are asked in
// order: the three-letter extension rules first (".aac", ".m4a", ".mp4" AAC; ".mp3" MP3, any
// case, the last three characters of the path), then further path rules; a path that none
// takes goes to the Ogg fallback, whose content tests (`claims`, asked in table order) may
// hand it to another branch first. Adding a branch is one entry, plus a content test when its
// files may also come under Ogg names.
#include <cstdint>
#include <span>

#include "branch/format_branch.h"
#include "branch/results.h"

namespace adec::facade {

struct BranchEntry {
    const char* name;
    // The path rule (on the path's text alone); null: the entry only claims by content.
    bool (*matchesPath)(const char* path);
    // A content test for paths that would go to the Ogg fallback; null: none.
    bool (*claims)(const char* path);
    const branch::FormatBranch* branch;
    branch::FileResult fileResult;
    branch::BlockResult blockResult;
};

// The entry of the path's branch (the Ogg fallback when no rule takes it).
const BranchEntry& BranchFor(const char* path);
// The same over any table (its last entry the fallback): path rules in order, then the content
// tests of the other entries in order.
const BranchEntry& BranchFor(const char* path, std::span<const BranchEntry> table);

// True when the last three characters of the path are `upper3` in any case.
bool EndsWithLetters(const char* path, const char* upper3);

}  // namespace adec::facade
