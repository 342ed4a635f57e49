/*
 * Finds the parts of an Ogg file that lie in pages with a valid checksum, and zeroes the rest in
 * buffers read from it. Build walks the capture patterns front to back and keeps the pages as
 * sorted stretches that neither touch nor overlap; the binary search in BlankNonPageBytes relies
 * on that order.
 */
#include "ogg/ogg_page_map.h"

#include <algorithm>
#include <cstring>

#include "ogg/ogg_pages.h"

namespace adec::ogg {
namespace {

constexpr uint8_t kCapture[] = {'O', 'g', 'g', 'S'};

size_t NextCapture(std::span<const uint8_t> file, size_t from) {
    if (from >= file.size()) return file.size();
    const auto it = std::search(file.begin() + static_cast<std::ptrdiff_t>(from), file.end(), std::begin(kCapture),
                                std::end(kCapture));
    return static_cast<size_t>(it - file.begin());
}

}  // namespace

void OggPageMap::Build(std::span<const uint8_t> file) {
    pages_.clear();
    everything_ = false;
    uint64_t budget = file.size() + kPageSearchBudgetBytes;
    for (size_t at = NextCapture(file, 0); at < file.size();) {
        const auto page = PageAt(file, at);
        if (!page) {  // runs past the end of the file: libogg never completes it either
            at = NextCapture(file, at + 1);
            continue;
        }
        const uint64_t cost = page->headerSize + page->bodySize;
        // False headers can claim overlapping bodies, so the bytes to checksum are bounded; past
        // the budget the stretches found so far stand, and later bytes count as outside.
        if (cost > budget) return;
        budget -= cost;
        if (!ChecksumValid(*page)) {
            at = NextCapture(file, at + 1);
            continue;
        }
        if (!pages_.empty() && pages_.back().end == at) {
            pages_.back().end = page->End();
        } else {
            pages_.push_back({at, page->End()});
        }
        at = NextCapture(file, page->End());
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
        // With pos 100, n 100 and stretches 50 to 120 and 150 to 300, the first moves blankFrom to
        // 120, the second has buf[20] to buf[49] zeroed, and nothing is left for the tail.
        if (it->begin > blankFrom) std::memset(buf + (blankFrom - pos), 0, static_cast<size_t>(it->begin - blankFrom));
        blankFrom = std::max(blankFrom, it->end);
    }
    if (blankFrom < end) std::memset(buf + (blankFrom - pos), 0, static_cast<size_t>(end - blankFrom));
}

}  // namespace adec::ogg
