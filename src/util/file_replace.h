#pragma once
// All-or-nothing replacement of a file's contents. The new contents go to a
// temporary file in the same folder (created exclusively), which is synced, given
// the original's permission bits (owner and extended attributes where allowed) and
// renamed over the original. A path naming a symbolic link replaces the link's target.
// When no temporary file can be made there, or the file has more than one hard link,
// only an in-place patch that keeps the file's length may be written; otherwise the
// update fails. On failure the original is untouched and no temporary file is left.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace adec::util {

// Bytes to overwrite in place at an offset: only tag bytes, never audio.
struct InPlacePatch {
    int64_t offset;
    std::vector<uint8_t> bytes;
};

// Replaces the contents of path with `contents`. `patches`, when given, describe the same
// change as in-place overwrites for the fallback; they are used only when the new
// contents keep the file's length.
bool ReplaceFileContents(const char* path, std::span<const uint8_t> contents,
                         std::span<const InPlacePatch> patches = {});

// Copies the file to a temporary file beside it, lets edit() change that copy by path,
// and replaces the original with the result when edit() returns true.
bool ReplaceFileViaCopy(const char* path, const std::function<bool(const char* tempPath)>& edit);

}  // namespace adec::util
