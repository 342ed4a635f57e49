#pragma once
// The record's iTunes-style items of an MP4 file (moov/udta/meta/ilst), read by our own walk of
// the boxes with the rules TagLib's MP4 reader applies, so the record shows what TagLib, the
// writer of these items, would read back: the same boxes make a file unreadable to it, the first
// of two items of one name wins, only UTF-8 data atoms give text, gnre is the ID3v1 genre of its
// number less one and stands for the text genre, trkn is the 16-bit number after two bytes.
#include <cstdint>
#include <vector>

#include "aac/mp4_tags.h"

namespace adec::aac {

class Mp4Reader;

// Bytes of the file a sample reader has open: what it holds of the moov box from memory,
// anything else by one read each.
class Mp4FileBytes {
public:
    explicit Mp4FileBytes(const Mp4Reader& reader);
    uint64_t Size() const { return size_; }
    // Up to n bytes from `at` (fewer at the end of the file); the count.
    size_t Read(uint64_t at, uint8_t* out, size_t n) const;
    // The n bytes at `at` when the reader holds them all in memory; null otherwise.
    const uint8_t* InMemory(uint64_t at, size_t n) const;

private:
    const Mp4Reader& reader_;
    int fd_;
    uint64_t size_;
};

// False when the boxes make the file unreadable to TagLib (then the record shows no items);
// items absent from the file stay empty.
bool ReadMp4ItemsOwn(const Mp4FileBytes& file, TMp4Items& items);

}  // namespace adec::aac
