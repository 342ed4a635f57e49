#include "facade/branch_table.h"

#include <array>
#include <cstring>

#include "aac/aac_branch.h"
#include "mp3/mp3_branch.h"
#include "ogg/ogg_branch.h"

namespace adec::facade {
namespace {

bool IsAacPath(const char* path) {
    return EndsWithLetters(path, "AAC") || EndsWithLetters(path, "M4A") || EndsWithLetters(path, "MP4");
}
bool IsMp3Path(const char* path) { return EndsWithLetters(path, "MP3"); }

// In the order the entries are asked: path rules first, then content tests; the last entry is
// the fallback.
const std::array<BranchEntry, 3> kBranches{{
    {"AAC", IsAacPath, nullptr, &aac::AacBranch(), aac::kFileResult, aac::kBlockResult},
    {"MP3", IsMp3Path, nullptr, &mp3::Mp3Branch(), mp3::kFileResult, mp3::kBlockResult},
    {"Ogg Vorbis", nullptr, nullptr, &ogg::OggBranch(), ogg::kFileResult, ogg::kBlockResult},
}};

}  // namespace

bool EndsWithLetters(const char* path, const char* upper3) {
    if (path == nullptr) return false;
    const size_t n = std::strlen(path);
    if (n < 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        char c = path[n - 3 + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper3[i]) return false;
    }
    return true;
}

const BranchEntry& BranchFor(const char* path) { return BranchFor(path, kBranches); }

const BranchEntry& BranchFor(const char* path, std::span<const BranchEntry> table) {
    const BranchEntry& fallback = table.back();
    for (const BranchEntry& entry : table) {
        if (entry.matchesPath != nullptr && entry.matchesPath(path)) return entry;
    }
    for (const BranchEntry& entry : table.first(table.size() - 1)) {
        if (entry.claims != nullptr && entry.claims(path)) return entry;
    }
    return fallback;
}

}  // namespace adec::facade
