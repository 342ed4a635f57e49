/*
 * Turns a track's code lists into a compact blob and back, and derives sorted postings from them.
 * The blob is a run of varints: the frame count, then the envelope and feature lists, each as its
 * length and its pairs, with positions stored as differences. PairsFromInts puts pairs into the
 * position order that the packing depends on.
 */
#include "store/codes.h"

#include <algorithm>

#include "store/postings.h"

namespace adec::store {

namespace {

constexpr uint32_t kCodeMask = (1u << kCodeBits) - 1;

void PackList(std::string& out, const std::vector<Pair>& list) {
    PutVarint(out, list.size());
    uint32_t last = 0;
    for (const Pair& p : list) {
        // Positions must not decrease, or the difference wraps, and a code must fit in 20 bits, or
        // it spills into the position. Position 10 with code 5, then 13 with code 7, stores
        // 10<<20|5 and 3<<20|7.
        PutVarint(out, (static_cast<uint64_t>(p.position - last) << kCodeBits) | p.code);
        last = p.position;
    }
}

bool UnpackList(const uint8_t*& p, const uint8_t* end, std::vector<Pair>& list) {
    uint64_t n = 0;
    // Each pair takes at least one byte, so a larger count means damage; refusing it here avoids a
    // huge resize.
    if (!GetVarint(p, end, n) || n > static_cast<uint64_t>(end - p)) return false;
    list.resize(n);
    uint64_t position = 0;
    for (auto& pair : list) {
        uint64_t v = 0;
        if (!GetVarint(p, end, v)) return false;
        position += v >> kCodeBits;
        if (position > UINT32_MAX) return false;
        pair = {static_cast<uint32_t>(v & kCodeMask), static_cast<uint32_t>(position)};
    }
    return true;
}

}  // namespace

bool PairsFromInts(const int32_t* items, int32_t count, std::vector<Pair>& out) {
    out.clear();
    if (count < 0 || count % 2 != 0 || (count > 0 && items == nullptr)) return false;
    out.reserve(static_cast<size_t>(count / 2));
    for (int32_t i = 0; i < count; i += 2) {
        if (items[i] < 0 || static_cast<uint32_t>(items[i]) > kCodeMask || items[i + 1] < 0) return false;
        out.push_back({static_cast<uint32_t>(items[i]), static_cast<uint32_t>(items[i + 1])});
    }
    const auto before = [](const Pair& a, const Pair& b) {
        return a.position != b.position ? a.position < b.position : a.code < b.code;
    };
    if (!std::is_sorted(out.begin(), out.end(), before)) std::sort(out.begin(), out.end(), before);
    return true;
}

std::string PackCodes(const CodeArrays& codes) {
    std::string out;
    out.reserve(8 + 3 * (codes.envelope.size() + codes.feature.size()));
    PutVarint(out, static_cast<uint64_t>(std::max(codes.frames, 0)));
    PackList(out, codes.envelope);
    PackList(out, codes.feature);
    return out;
}

bool UnpackCodes(const std::string& blob, CodeArrays& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(blob.data());
    const uint8_t* end = p + blob.size();
    uint64_t frames = 0;
    if (!GetVarint(p, end, frames) || frames > INT32_MAX) return false;
    out.frames = static_cast<int32_t>(frames);
    // Leftover bytes fail too. After a false result, out may be partly filled.
    return UnpackList(p, end, out.envelope) && UnpackList(p, end, out.feature) && p == end;
}

std::vector<CodePosting> PostingsOf(const CodeArrays& codes) {
    std::vector<CodePosting> postings;
    postings.reserve(codes.envelope.size());
    // Only the envelope list is indexed; feature codes get no postings.
    for (const Pair& p : codes.envelope) postings.push_back({KeyOf(0, p.code), p.position});
    std::sort(postings.begin(), postings.end(), [](const CodePosting& a, const CodePosting& b) {
        return a.key != b.key ? a.key < b.key : a.position < b.position;
    });
    return postings;
}

}  // namespace adec::store
