#pragma once
// Ogg pages as the tests see them: read straight from a file's bytes, and checksums made
// afresh by libogg after a test changed a page on purpose.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace adec_test {

// One page of a file: offset, serial, sequence, granule position, flags, lacing and body.
struct Page {
    size_t offset;
    uint32_t serial;
    uint32_t sequence;
    int64_t granule;
    uint8_t flags;
    std::vector<uint8_t> segments;
    std::vector<uint8_t> body;
};
// The whole pages from the start of the file up to the first byte that starts none.
std::vector<Page> ReadPages(const std::vector<uint8_t>& file);
// Stores a fresh checksum in every whole page (after a test changed a header field).
void RefreshChecksums(std::vector<uint8_t>& file);
// The packets of the stream of the first page, gathered from its pages in order.
std::vector<std::vector<uint8_t>> ReadPackets(const std::vector<Page>& pages);

}  // namespace adec_test
