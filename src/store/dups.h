#pragma once
// Groups of stored tracks holding the same recording, and partial overlaps.
#include <cstdint>
#include <vector>

#include "store/backend.h"
#include "store/codes.h"

namespace adec::store {

struct DupMember {
    TrackRow row;
    bool keeper = false;
    int32_t coveragePermille = 0;
    int32_t offsetMs = 0;  // where this member starts inside the group's first member
};

struct DupGroup {
    bool partial = false;
    std::vector<DupMember> members;
};

// How much of `a` (share of its 3-second blocks, in permille) agrees with `b` at `shift`
// (b position = a position + shift): a block counts when at least 3 of its EnvelopeCodes agree.
int32_t CoveragePermille(const std::vector<Pair>& a, const std::vector<Pair>& b, int32_t shift);

// A duplicate when both members are covered over at least 80 % of their length; a partial
// overlap when the shorter one is and the longer one is not.
std::vector<DupGroup> FindDuplicates(Backend& backend, double postingsPerKey);

}  // namespace adec::store
