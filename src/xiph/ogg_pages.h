#pragma once
// Ogg pages read straight from a buffer holding a file's bytes, and their checksum.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "util/endian.h"

namespace adec::xiph {

inline constexpr size_t kPageHeaderBytes = 27;
inline constexpr size_t kMaxSegments = 255;
inline constexpr uint8_t kPageContinued = 0x01;
inline constexpr uint8_t kPageLast = 0x04;

// One whole page inside a buffer: 27 header bytes, the segment table, then the body.
struct OggPageView {
    const uint8_t* data = nullptr;  // the page's "OggS"
    size_t offset = 0;              // position of the page in the buffer
    size_t headerSize = 0;          // 27 + number of segments
    size_t bodySize = 0;            // sum of the lacing values

    size_t End() const { return offset + headerSize + bodySize; }
    uint8_t Flags() const { return data[5]; }
    uint32_t Serial() const { return util::GetLE32(data + 14); }
    uint32_t Sequence() const { return util::GetLE32(data + 18); }
    size_t Segments() const { return data[26]; }
    uint8_t Lacing(size_t i) const { return data[kPageHeaderBytes + i]; }
    const uint8_t* Body() const { return data + headerSize; }
};

// The page at offset, when its header, segment table and body all lie inside bytes.
std::optional<OggPageView> PageAt(std::span<const uint8_t> bytes, size_t offset);
bool ChecksumValid(const OggPageView& page);
// Computes the page's checksum and stores it in its CRC field.
void WriteChecksum(uint8_t* page, size_t headerSize, size_t bodySize);
// The first whole page with a valid checksum at or after offset.
std::optional<OggPageView> FindPage(std::span<const uint8_t> bytes, size_t offset);

}  // namespace adec::xiph
