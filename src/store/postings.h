#pragma once
// The shared encoding of one bucket's postings, the same in every backend.
//
// A blob is a run of entries sorted by (track, position); each entry is two unsigned LEB128
// varints: the track id's increase over the previous entry's (the first entry's over 0), then
// (position << kBucketLowBits | the key's low bits), where the position counts from the
// previous entry's when the track is the same and from 0 otherwise. A 4-minute track's posting
// takes about 3 bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/backend.h"

namespace adec::store {

inline void PutVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Reads one varint at p (below end); false when it runs past end or past 64 bits.
inline bool GetVarint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64 && p < end; shift += 7) {
        const uint8_t b = *p++;
        v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// Appends postings in (track, position) order.
class PostingWriter {
public:
    explicit PostingWriter(std::string& out) : out_(out) {}
    void Add(int64_t track, uint32_t position, uint32_t low) {
        const uint32_t base = track == track_ ? position_ : 0;
        PutVarint(out_, static_cast<uint64_t>(track - track_));
        PutVarint(out_, (static_cast<uint64_t>(position - base) << kBucketLowBits) | low);
        track_ = track;
        position_ = position;
    }

private:
    std::string& out_;
    int64_t track_ = 0;
    uint32_t position_ = 0;
};

// Calls f(track, position, low) for each entry; false when the blob is malformed (then the
// entries before the fault have been delivered).
template <typename F>
bool DecodePostings(const uint8_t* p, size_t size, F&& f) {
    const uint8_t* end = p + size;
    int64_t track = 0;
    uint32_t position = 0;
    constexpr uint64_t kLowMask = (1u << kBucketLowBits) - 1;
    while (p < end) {
        uint64_t dt = 0, dp = 0;
        if (!GetVarint(p, end, dt) || !GetVarint(p, end, dp)) return false;
        if (dt != 0) position = 0;
        track += static_cast<int64_t>(dt);
        position += static_cast<uint32_t>(dp >> kBucketLowBits);
        f(track, position, static_cast<uint32_t>(dp & kLowMask));
    }
    return true;
}

}  // namespace adec::store
