#pragma once
// The code list `list` (1 or 2) of an indexer as [code, position, code, position, ...], and
// what the indexer's entry points hand out, released at the end of the scope.
#include <cstdint>
#include <vector>

#include "adec.h"
#include "indexer/indexator.h"

namespace adec_test {

struct IndexOutputs {
    TFrameValues values{0, nullptr, nullptr};
    TCodeList envelope{0, nullptr}, feature{0, nullptr};
    IndexOutputs() = default;
    IndexOutputs(const IndexOutputs&) = delete;
    IndexOutputs& operator=(const IndexOutputs&) = delete;
    ~IndexOutputs() {
        FreeBuffer(values.Band1Values);
        FreeBuffer(values.Band2Values);
        FreeBuffer(envelope.Items);
        FreeBuffer(feature.Items);
    }
    std::vector<int32_t> Features() const { return {feature.Items, feature.Items + feature.Count}; }
    std::vector<int32_t> Envelope() const { return {envelope.Items, envelope.Items + envelope.Count}; }
    std::vector<int32_t> Band1() const { return {values.Band1Values, values.Band1Values + values.Count}; }
};

inline std::vector<int32_t> IndexerPairs(const adec::indexer::TVesk_Indexator& idx, int list) {
    std::vector<int32_t> out;
    int code = 0, position = 0;
    for (int i = 0; idx.GetPair(i, &code, &position, list); ++i) {
        out.push_back(code);
        out.push_back(position);
    }
    return out;
}

}  // namespace adec_test
