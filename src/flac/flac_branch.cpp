// The FLAC branch behind the format-branch interface.
#include "flac/flac_branch.h"

#include <cstring>

namespace adec::flac {

// The object is built on the first call and lasts until the program ends, so callers may keep the
// reference.
const branch::FormatBranch& FlacBranch() {
    static const branch::FunctionBranch<FillMetaData, UpdateTag, Decode> branch;
    return branch;
}

bool IsFlacPath(const char* path) {
    if (path == nullptr) return false;
    const size_t n = std::strlen(path);
    // A shorter path would make the index n - 5 wrap around.
    if (n < 5) return false;
    static constexpr char kSuffix[] = ".FLAC";
    for (size_t i = 0; i < 5; ++i) {
        char c = path[n - 5 + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kSuffix[i]) return false;
    }
    return true;
}

}  // namespace adec::flac
