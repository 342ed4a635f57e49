/*
 * Reads Ogg pages from raw bytes into separate Page records, from which packets are rebuilt and
 * checksums refreshed. A record copies its lacing values and body, but its offset refers to the
 * vector it was read from. RefreshChecksums therefore parses the file again and writes through
 * those offsets into the same bytes, while ReadPackets needs the records alone.
 */
#include "support/ogg_test_pages.h"

#include <ogg/ogg.h>

#include <algorithm>

namespace adec_test {

std::vector<Page> ReadPages(const std::vector<uint8_t>& f) {
    std::vector<Page> pages;
    auto le32 = [&](size_t at) { return uint32_t{f[at]} | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t{f[at + 3]} << 24; };
    for (size_t pos = 0; pos + 27 <= f.size() && std::equal(f.begin() + pos, f.begin() + pos + 4, "OggS");) {
        Page p{pos, le32(pos + 14), le32(pos + 18), 0, f[pos + 5], {}, {}};
        p.granule = static_cast<int64_t>(le32(pos + 6) | uint64_t{le32(pos + 10)} << 32);
        const size_t n = f[pos + 26];
        // A page whose lacing table or body runs past the end stops the loop unrecorded, so a
        // recorded offset always has its whole page behind it.
        if (pos + 27 + n > f.size()) break;
        p.segments.assign(f.begin() + pos + 27, f.begin() + pos + 27 + n);
        size_t body = 0;
        for (uint8_t v : p.segments) body += v;
        const size_t start = pos + 27 + n;
        if (start + body > f.size()) break;
        p.body.assign(f.begin() + start, f.begin() + start + body);
        pages.push_back(std::move(p));
        pos = start + body;
    }
    return pages;
}

void RefreshChecksums(std::vector<uint8_t>& file) {
    for (const Page& p : ReadPages(file)) {
        ogg_page og{};
        og.header = file.data() + p.offset;
        og.header_len = static_cast<long>(27 + p.segments.size());
        og.body = og.header + og.header_len;
        og.body_len = static_cast<long>(p.body.size());
        ogg_page_checksum_set(&og);
    }
}

std::vector<std::vector<uint8_t>> ReadPackets(const std::vector<Page>& pages) {
    std::vector<std::vector<uint8_t>> packets;
    bool open = false;
    for (const Page& p : pages) {
        if (p.serial != pages.front().serial) continue;
        size_t at = 0;
        for (uint8_t v : p.segments) {
            if (!open) packets.emplace_back();
            packets.back().insert(packets.back().end(), p.body.begin() + static_cast<long>(at),
                                  p.body.begin() + static_cast<long>(at + v));
            at += v;
            // A lacing value of 255 leaves the packet open, even across a page boundary: 255, 255,
            // 10 give one packet of 520 bytes, and 255, 0 close one of exactly 255.
            open = v == 255;
        }
    }
    return packets;
}

}  // namespace adec_test
