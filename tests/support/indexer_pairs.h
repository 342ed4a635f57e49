#pragma once
// The code list `list` (1 or 2) of an indexer as [code, position, code, position, ...].
#include <cstdint>
#include <vector>

#include "indexer/indexator.h"

namespace adec_test {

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
