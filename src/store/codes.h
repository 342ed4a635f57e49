#pragma once
// A track's code arrays as stored beside its row, and the postings drawn from them.
//
// Blob layout: varint frames, then for each list (EnvelopeCodes, FeatureCodes) a varint count
// and `count` varints of ((position - previous position) << 20 | code), positions ascending;
// dense whole-track codes take 3 bytes each.
#include <cstdint>
#include <string>
#include <vector>

#include "store/backend.h"

namespace adec::store {

struct Pair {
    uint32_t code;
    uint32_t position;
};

struct CodeArrays {
    int32_t frames = 0;
    std::vector<Pair> envelope, feature;
};

// Pairs from a TCodeList's ints (code, position, ...): codes beyond 20 bits or negative
// positions are refused (false). The result is sorted by position, then code.
bool PairsFromInts(const int32_t* items, int32_t count, std::vector<Pair>& out);

std::string PackCodes(const CodeArrays& codes);
// false when the blob is malformed.
bool UnpackCodes(const std::string& blob, CodeArrays& out);

// The postings the store indexes for a track: its EnvelopeCodes (the FeatureCodes agree too
// rarely across encodings to vote), sorted by key then position.
std::vector<CodePosting> PostingsOf(const CodeArrays& codes);

}  // namespace adec::store
