/*
 * Reads pages in place: PageAt checks that a page's parts fit the buffer, ChecksumValid compares
 * the stored CRC with a fresh one, and FindPage scans for "OggS" until a hit passes both. A view
 * points into the caller's buffer, which must outlive it. libogg does the sum and writes it into
 * the header it gets.
 */
#include "xiph/ogg_pages.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <ogg/ogg.h>

namespace adec::xiph {
namespace {

constexpr std::array<uint8_t, 4> kCapture{'O', 'g', 'g', 'S'};

// Overwrites bytes 22 to 25 of header with the new CRC, so ChecksumValid hands in a copy.
uint32_t ComputeChecksum(uint8_t* header, size_t headerSize, const uint8_t* body, size_t bodySize) {
    ogg_page page{};
    page.header = header;
    page.header_len = static_cast<long>(headerSize);
    page.body = const_cast<uint8_t*>(body);  // only read by libogg
    page.body_len = static_cast<long>(bodySize);
    ogg_page_checksum_set(&page);
    return util::GetLE32(header + 22);
}

}  // namespace

std::optional<OggPageView> PageAt(std::span<const uint8_t> bytes, size_t offset) {
    // The first test keeps the subtraction from wrapping.
    if (offset > bytes.size() || bytes.size() - offset < kPageHeaderBytes) return std::nullopt;
    const uint8_t* p = bytes.data() + offset;
    if (!std::equal(kCapture.begin(), kCapture.end(), p)) return std::nullopt;
    OggPageView page;
    page.data = p;
    page.offset = offset;
    page.headerSize = kPageHeaderBytes + p[26];
    // The loop below reads the segment table, so that has to fit first.
    if (bytes.size() - offset < page.headerSize) return std::nullopt;
    for (size_t i = 0; i < page.Segments(); ++i) page.bodySize += page.Lacing(i);
    if (bytes.size() - offset - page.headerSize < page.bodySize) return std::nullopt;
    return page;
}

bool ChecksumValid(const OggPageView& page) {
    std::array<uint8_t, kPageHeaderBytes + kMaxSegments> header;
    std::memcpy(header.data(), page.data, page.headerSize);
    return ComputeChecksum(header.data(), page.headerSize, page.Body(), page.bodySize) == util::GetLE32(page.data + 22);
}

void WriteChecksum(uint8_t* page, size_t headerSize, size_t bodySize) {
    ComputeChecksum(page, headerSize, page + headerSize, bodySize);
}

std::optional<OggPageView> FindPage(std::span<const uint8_t> bytes, size_t offset) {
    auto from = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, bytes.size()));
    // A rejected hit moves the search on by one byte only, as a true page may start inside the
    // extent a false one claims.
    for (auto it = std::search(from, bytes.end(), kCapture.begin(), kCapture.end()); it != bytes.end();
         it = std::search(it + 1, bytes.end(), kCapture.begin(), kCapture.end())) {
        auto page = PageAt(bytes, static_cast<size_t>(it - bytes.begin()));
        if (page && ChecksumValid(*page)) return page;
    }
    return std::nullopt;
}

}  // namespace adec::xiph
