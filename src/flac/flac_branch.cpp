// The FLAC branch behind the format-branch interface.
#include "flac/flac_branch.h"

#include <cstring>

namespace adec::flac {
namespace {

class FlacFormatBranch final : public branch::FormatBranch {
public:
    void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts) const override {
        flac::FillMetaData(path, meta, facts);
    }
    bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) const override {
        return flac::UpdateTag(path, meta, fields);
    }
    branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request) const override {
        return flac::Decode(path, request);
    }
};

}  // namespace

const branch::FormatBranch& FlacBranch() {
    static const FlacFormatBranch branch;
    return branch;
}

bool IsFlacPath(const char* path) {
    if (path == nullptr) return false;
    const size_t n = std::strlen(path);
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
