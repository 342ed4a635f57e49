#pragma once
// An ascending list of sample positions (the kept local maxima or minima of a band).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace adec::indexer {

class TExtremumList {
public:
    void Allocate(int capacity) {
        positions_.clear();
        positions_.reserve(capacity > 0 ? static_cast<size_t>(capacity) : 0);
        hasStorage_ = true;
    }
    void Release() {
        positions_.clear();
        positions_.shrink_to_fit();
        hasStorage_ = false;
    }
    void Push(int32_t position) { positions_.push_back(position); }
    void ReplaceLast(int32_t position) { positions_.back() = position; }

    int Length() const { return static_cast<int>(positions_.size()); }
    // The position at i; At(-1) is the last one; -1 for every index without a position.
    int At(int i) const {
        const int n = Length();
        if (i >= 0 && i < n) return positions_[static_cast<size_t>(i)];
        if (i == -1 && n > 0) return positions_.back();
        return -1;
    }
    // From index max(start, 0), the first index whose position is above `value`; the last
    // index when there is none; -1 without storage.
    int FirstAfter(int64_t value, int start) const;

    const int32_t* Data() const { return positions_.data(); }

private:
    std::vector<int32_t> positions_;
    bool hasStorage_ = false;
};

}  // namespace adec::indexer
