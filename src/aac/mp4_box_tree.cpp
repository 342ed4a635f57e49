#include "aac/mp4_box_tree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "aac/mp4_reader.h"
#include "util/endian.h"
#include "util/file_helpers.h"

namespace adec::aac {
namespace {

// A stretch starts small (most files have a few top-level boxes far apart) and doubles while
// the walk keeps reading just past it (a run of small boxes), up to kMaxChunkBytes.
constexpr size_t kMinChunkBytes = 4 * 1024;
constexpr size_t kMaxChunkBytes = 64 * 1024;

// Box headers read through one buffered stretch of the file, so a run of tiny boxes costs
// no seek per box.
class HeaderReader {
public:
    HeaderReader(FILE* f, uint64_t fileSize, const Mp4Reader* held) : f_(f), fileSize_(fileSize), held_(held) {}

    // The `n` bytes at `at`; false when they run past the end of the file.
    bool Read(uint64_t at, uint8_t* out, size_t n) {
        if (at > fileSize_ || fileSize_ - at < n) return false;
        if (const uint8_t* p = held_ != nullptr ? held_->MoovBytes(at, n) : nullptr) {
            std::memcpy(out, p, n);
            return true;
        }
        if (at < chunkAt_ || at + n > chunkAt_ + chunkSize_) {
            const bool near = chunkSize_ != 0 && at >= chunkAt_ && at < chunkAt_ + 2 * want_;
            want_ = near ? std::min(2 * want_, kMaxChunkBytes) : kMinChunkBytes;
            if (chunk_.size() < want_) chunk_.resize(want_);
            chunkAt_ = at;
            chunkSize_ = Pread(at, chunk_.data(), std::min<uint64_t>(want_, fileSize_ - at));
            if (chunkSize_ < n) return false;
        }
        std::memcpy(out, chunk_.data() + (at - chunkAt_), n);
        return true;
    }
    uint64_t FileSize() const { return fileSize_; }

private:
    // no stdio buffering beneath: a stretch is one read of its own size
    size_t Pread(uint64_t at, uint8_t* out, size_t n) const {
        size_t done = 0;
        const int fd = ::fileno(f_);
        while (done < n) {
            const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(at + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    }

    FILE* f_;
    uint64_t fileSize_;
    const Mp4Reader* held_;  // what it holds of the moov box is not read again
    std::vector<uint8_t> chunk_;
    uint64_t chunkAt_ = 0;
    size_t chunkSize_ = 0;
    size_t want_ = kMinChunkBytes;
};

bool IsContainer(uint32_t type) {
    static constexpr const char* kContainers[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                                  "minf", "moof", "traf", "trak", "stsd"};
    for (const char* name : kContainers) {
        if (type == util::GetBE32(reinterpret_cast<const uint8_t*>(name))) return true;
    }
    return false;
}

bool TypeIs(uint32_t type, const char* name) { return type == util::GetBE32(reinterpret_cast<const uint8_t*>(name)); }

// Where the children of a container start: a full-box meta and stsd have fields first; a
// meta whose first child follows at once (older writers) has none.
uint64_t FirstChild(HeaderReader& reader, uint32_t type, uint64_t afterHeader) {
    if (TypeIs(type, "stsd")) return afterHeader + 8;
    if (!TypeIs(type, "meta")) return afterHeader;
    uint8_t next[8];
    if (!reader.Read(afterHeader, next, sizeof next)) return afterHeader + 4;
    const uint32_t child = util::GetBE32(next + 4);
    for (const char* name : {"hdlr", "ilst", "mhdr", "ctry", "lang"}) {
        if (TypeIs(child, name)) return afterHeader;
    }
    return afterHeader + 4;
}

struct BoxHeader {
    uint32_t type = 0;
    uint64_t size = 0;
    uint64_t headerBytes = 8;
    bool toEnd = false;  // stated as 0: the box runs to the end of the file
};

// False where the parser stops: no whole header, or a size that cannot be.
bool ReadBoxHeader(HeaderReader& reader, uint64_t at, BoxHeader& box) {
    uint8_t h[16];
    if (!reader.Read(at, h, 8)) return false;
    box.size = util::GetBE32(h);
    box.type = util::GetBE32(h + 4);
    box.headerBytes = 8;
    box.toEnd = box.size == 0;
    if (box.toEnd) {
        box.size = reader.FileSize() - at;
    } else if (box.size == 1) {
        if (!reader.Read(at + 8, h + 8, 8)) return false;
        box.size = util::GetBE64(h + 8);
        box.headerBytes = 16;
        if (box.size > static_cast<uint64_t>(INT64_MAX)) return false;
    }
    return box.size >= 8;
}

// One walk for both checks. `nesting` adds: every header can be read and every box lies
// inside its parent (a tail of under 8 bytes inside a container is stepped over).
bool WalkBoxTree(FILE* file, bool nesting, const Mp4Reader* held = nullptr) {
    struct stat st {};
    if (file == nullptr || ::fstat(::fileno(file), &st) != 0 || st.st_size < 0) return false;
    HeaderReader reader(file, static_cast<uint64_t>(st.st_size), held);
    std::vector<uint64_t> openEnds;  // where each container the walk is inside ends
    uint64_t at = 0;
    uint32_t count = 0;
    for (;;) {
        while (!openEnds.empty() && at >= openEnds.back()) openEnds.pop_back();
        const uint64_t levelEnd = openEnds.empty() ? reader.FileSize() : openEnds.back();
        if (levelEnd - std::min(at, levelEnd) < 8) {
            // the top level needs a whole header; inside a container a short one ends the walk,
            // or with `nesting` is the tail of that container (such as a udta list's zero word)
            if (openEnds.empty() || !nesting) return true;
            at = levelEnd;
            continue;
        }
        if (++count > kMaxMp4BoxCount || openEnds.size() >= static_cast<size_t>(kMaxMp4BoxDepth)) return false;
        BoxHeader box;
        if (!ReadBoxHeader(reader, at, box)) return !nesting;
        if (nesting) {
            if (box.toEnd) box.size = levelEnd - at;  // a size of 0 runs to the end of the parent
            if (box.size < box.headerBytes || box.size > levelEnd - at) return false;
        }
        const uint64_t boxEnd = at + box.size;  // without `nesting` it may lie past the file: the walk then ends
        if (IsContainer(box.type)) {
            openEnds.push_back(boxEnd);
            at = FirstChild(reader, box.type, at + box.headerBytes);
            if (nesting && at > boxEnd) return false;
        } else {
            at = boxEnd;
        }
    }
}

}  // namespace

bool Mp4BoxTreeWithinLimits(FILE* file) { return WalkBoxTree(file, false); }

bool Mp4BoxTreeWithinLimits(const char* path) {
    std::unique_ptr<FILE, util::FileCloser> file(path != nullptr ? std::fopen(path, "rb") : nullptr);
    return WalkBoxTree(file.get(), false);
}

bool Mp4BoxTreeNests(const char* path) {
    std::unique_ptr<FILE, util::FileCloser> file(path != nullptr ? std::fopen(path, "rb") : nullptr);
    return WalkBoxTree(file.get(), true);
}

bool Mp4BoxTreeNests(FILE* file) { return WalkBoxTree(file, true); }

bool Mp4BoxTreeWithinLimits(const Mp4Reader& reader) { return WalkBoxTree(reader.File(), false, &reader); }

bool Mp4BoxTreeNests(const Mp4Reader& reader) { return WalkBoxTree(reader.File(), true, &reader); }

}  // namespace adec::aac
