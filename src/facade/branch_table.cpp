/*
 * Chooses the format branch that handles a path. BranchFor walks the table twice, name rules first
 * and content tests second, so a file whose name matches is not tested by content. A path that no
 * entry claims goes to the last one, which is why table order matters.
 */
#include "facade/branch_table.h"

#include <array>
#include <cstring>
#include <strings.h>

#include "aac/aac_branch.h"
#include "facade/ogg_first_packet.h"
#include "flac/flac_branch.h"
#include "mp3/mp3_branch.h"
#include "ogg/ogg_branch.h"
#include "opus/opus_branch.h"

namespace adec::facade {
namespace {

// The endings are compared without a dot, so "songm4a" counts as well as "song.m4a".
bool IsAacPath(const char* path) {
    return EndsWithLetters(path, "AAC") || EndsWithLetters(path, "M4A") || EndsWithLetters(path, "MP4");
}
bool IsMp3Path(const char* path) { return EndsWithLetters(path, "MP3"); }
bool IsFlacInOgg(const char* path) { return FirstOggPacketCodec(path) == OggCodec::kFlac; }
// ".opus" in any case
bool IsOpusPath(const char* path) {
    const size_t n = path != nullptr ? std::strlen(path) : 0;
    return n >= 5 && strncasecmp(path + n - 5, ".opus", 5) == 0;
}
bool HoldsOpus(const char* path) { return FirstOggPacketCodec(path) == OggCodec::kOpus; }

// In the order the entries are asked: path rules first, then content tests; the last entry is
// the fallback.
const std::array<BranchEntry, 5> kBranches{{
    {"AAC", IsAacPath, nullptr, &aac::AacBranch(), aac::kFileResult, aac::kBlockResult},
    {"MP3", IsMp3Path, nullptr, &mp3::Mp3Branch(), mp3::kFileResult, mp3::kBlockResult},
    {"FLAC", flac::IsFlacPath, IsFlacInOgg, &flac::FlacBranch(), flac::kFileResult, flac::kBlockResult},
    {"Opus", IsOpusPath, HoldsOpus, &opus::OpusBranch(), opus::kFileResult, opus::kBlockResult},
    {"Ogg Vorbis", nullptr, nullptr, &ogg::OggBranch(), ogg::kFileResult, ogg::kBlockResult},
}};

}  // namespace

bool EndsWithLetters(const char* path, const char* upper3) {
    if (path == nullptr) return false;
    const size_t n = std::strlen(path);
    if (n < 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        char c = path[n - 3 + i];
        // Folds only ASCII letters, whatever the locale, so upper3 has to be given in capitals.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper3[i]) return false;
    }
    return true;
}

const BranchEntry& BranchFor(const char* path) { return BranchFor(path, kBranches); }

const BranchEntry& BranchFor(const char* path, std::span<const BranchEntry> table) {
    // The table must hold at least one entry, since back() on an empty span is undefined.
    const BranchEntry& fallback = table.back();
    for (const BranchEntry& entry : table) {
        if (entry.matchesPath != nullptr && entry.matchesPath(path)) return entry;
    }
    // Leaves out the fallback, whose own test could not change the answer. With the table above,
    // "a.ogg" whose first packet is Opus gets the Opus entry here, while "a.mp3" was already
    // settled by name.
    for (const BranchEntry& entry : table.first(table.size() - 1)) {
        if (entry.claims != nullptr && entry.claims(path)) return entry;
    }
    return fallback;
}

}  // namespace adec::facade
