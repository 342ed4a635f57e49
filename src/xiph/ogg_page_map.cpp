#include "xiph/ogg_page_map.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "xiph/ogg_pages.h"

namespace adec::xiph {
namespace {

constexpr uint8_t kCapture[] = {'O', 'g', 'g', 'S'};
constexpr size_t kMaxPageBytes = kPageHeaderBytes + kMaxSegments + kMaxSegments * 255;
constexpr size_t kWindowBytes = size_t{1} << 20;

// The file's bytes from a position on: at least a whole page's worth past any position asked
// for, unless the file ends first.
class ScanWindow {
public:
    ScanWindow(FILE* file, uint64_t size) : file_(file), size_(size) {}

    // The bytes from `at` to the end of the window (empty at the end of the file); false when
    // the file cannot be read.
    bool From(uint64_t at, std::span<const uint8_t>& out) {
        const uint64_t end = start_ + bytes_.size();
        if (at < start_ || at > end || (end - at < kMaxPageBytes && end < size_)) {
            start_ = std::min(at, size_);
            bytes_.resize(static_cast<size_t>(std::min<uint64_t>(kWindowBytes + kMaxPageBytes, size_ - start_)));
            if (fseeko(file_, static_cast<off_t>(start_), SEEK_SET) != 0 ||
                std::fread(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
                return false;
            }
        }
        out = std::span<const uint8_t>(bytes_).subspan(static_cast<size_t>(std::min(at, size_) - start_));
        return true;
    }

private:
    FILE* file_;
    uint64_t size_;
    uint64_t start_ = 0;
    std::vector<uint8_t> bytes_;
};

size_t FindCapture(std::span<const uint8_t> bytes) {
    return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), std::begin(kCapture), std::end(kCapture)) -
                               bytes.begin());
}

}  // namespace

void OggPageMap::Build(FILE* file, uint64_t size) {
    pages_.clear();
    everything_ = false;
    ScanWindow window(file, size);
    uint64_t budget = size + kPageSearchBudgetBytes;
    uint64_t at = 0;
    std::span<const uint8_t> bytes;
    while (at < size) {
        if (!window.From(at, bytes)) return KeepEverything();
        const size_t found = FindCapture(bytes);
        if (found == bytes.size()) {  // none here: a capture may still begin in the last 3 bytes
            at += bytes.size() > 3 ? bytes.size() - 3 : bytes.size();
            if (at + 3 >= size) return;
            continue;
        }
        at += found;
        if (!window.From(at, bytes)) return KeepEverything();
        const auto page = PageAt(bytes, 0);
        if (!page) {  // runs past the end of the file: libogg never completes it either
            ++at;
            continue;
        }
        const uint64_t cost = page->headerSize + page->bodySize;
        if (cost > budget) return;
        budget -= cost;
        if (!ChecksumValid(*page)) {
            ++at;
            continue;
        }
        const uint64_t end = at + page->End();
        if (!pages_.empty() && pages_.back().end == at) {
            pages_.back().end = end;
        } else {
            pages_.push_back({at, end});
        }
        at = end;
    }
}

void OggPageMap::BlankNonPageBytes(uint64_t pos, uint8_t* buf, size_t n) const {
    if (everything_ || n == 0) return;
    const uint64_t end = pos + n;
    // the first stretch that ends after pos
    auto it = std::upper_bound(pages_.begin(), pages_.end(), pos,
                               [](uint64_t p, const Stretch& s) { return p < s.end; });
    uint64_t blankFrom = pos;
    for (; it != pages_.end() && it->begin < end; ++it) {
        if (it->begin > blankFrom) std::memset(buf + (blankFrom - pos), 0, static_cast<size_t>(it->begin - blankFrom));
        blankFrom = std::max(blankFrom, it->end);
    }
    if (blankFrom < end) std::memset(buf + (blankFrom - pos), 0, static_cast<size_t>(end - blankFrom));
}

}  // namespace adec::xiph
