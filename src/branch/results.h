#pragma once
// CAdec's results, mapped from a branch's DecodeResult in this one place. Each format keeps
// the results its callers know (include/adec.h lists them): the table of branches names the
// rule of each entry.
#include <climits>
#include <cstdint>

#include "branch/format_branch.h"
#include "util/data_block.h"

namespace adec::branch {

// DecodeToFile and DecodeToFile_Mono.
enum class FileResult {
    kStatusCode,   // 0 written; 1 no decoder; 2 cannot open; 3 no audio; -1 not written
    kInputBytes,   // the input file's size (clamped to the int range); 0 on any failure
    kOutputBytes,  // the decoded PCM bytes before any down-mix plus the header's; 1 the input
                   // cannot be opened; 0 on any other failure
};

// DecodeToMemory and DecodeToMemory_partly.
enum class BlockResult {
    kAlways,       // a block on every path, empty on failure
    kWhenCounted,  // none when the file opened but gave no stream; else a block (empty on failure)
    kWhenDecoded,  // none on any failure or for an empty input
};

inline int ClampToInt(int64_t n) { return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n); }

inline int FileResultOf(FileResult rule, const DecodeResult& r) {
    switch (rule) {
        case FileResult::kStatusCode:
            switch (r.status) {
                case DecodeStatus::kOk: return 0;
                case DecodeStatus::kNoDecoder: return 1;
                case DecodeStatus::kCannotOpen: return 2;
                case DecodeStatus::kNoAudio: return 3;
                case DecodeStatus::kNotWritten: return -1;
            }
            return -1;
        case FileResult::kInputBytes:
            return r.status == DecodeStatus::kOk ? ClampToInt(r.inputBytes) : 0;
        case FileResult::kOutputBytes:
            if (r.status == DecodeStatus::kCannotOpen) return 1;
            return r.status == DecodeStatus::kOk ? ClampToInt(r.pcmBytes + r.headerBytes) : 0;
    }
    return 0;
}

// Hands the result's block to the caller by the rule (releasing it when the rule gives none).
inline tDataBlock* BlockResultOf(BlockResult rule, DecodeResult& r) {
    tDataBlock* block = r.block;
    r.block = nullptr;
    bool keep = true;
    switch (rule) {
        case BlockResult::kAlways: break;
        case BlockResult::kWhenCounted: keep = r.status != DecodeStatus::kNoAudio; break;
        case BlockResult::kWhenDecoded:
            keep = r.status == DecodeStatus::kOk && r.inputBytes > 0 && block != nullptr && block->Data != nullptr;
            break;
    }
    if (keep && block == nullptr) block = util::NewDataBlock();
    if (!keep) {
        util::ReleaseDataBlock(block);
        block = nullptr;
    }
    return block;
}

}  // namespace adec::branch
