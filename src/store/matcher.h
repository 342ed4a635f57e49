#pragma once
// Matching a query's codes against a store: votes on (track, position difference).
#include <cstdint>
#include <vector>

#include "store/backend.h"
#include "store/codes.h"

namespace adec::store {

struct Match {
    int64_t track = 0;
    int32_t score = 0;     // EnvelopeCodes that agree within one frame of the best difference
    int32_t agreeing = 0;  // the same plus the FeatureCodes that agree there (filled by the caller)
    int32_t offsetMs = 0;  // where the query starts inside the track
    int32_t shiftFrames = 0;
};

struct QueryOutcome {
    std::vector<Match> matches;  // best first, each clearing `threshold`
    int32_t queryCodes = 0;      // envelope codes of the query
    int32_t threshold = 0;
};

struct MatchOptions {
    size_t maxMatches = 10;
    int64_t exclude = 0;  // a track id left out of the results (dups query a track against the rest)
};

// The score a match must reach for a query of n envelope codes.
int32_t ThresholdFor(int32_t queryCodes);

// The query's envelope codes against the store's postings. `postingsPerKey` is the store's
// mean postings per key (over-common keys are skipped above a multiple of it).
QueryOutcome MatchCodes(Backend& backend, const std::vector<Pair>& envelope, double postingsPerKey,
                        const MatchOptions& options);

// FeatureCodes (or any list) of a query that agree with a track's at `shift` (track position
// = query position + shift) within one frame.
int32_t AgreeingAt(const std::vector<Pair>& query, const std::vector<Pair>& track, int32_t shift);

}  // namespace adec::store
