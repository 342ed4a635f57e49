#pragma once
// Whole-track codes: the indexer over the whole one-channel decode, in overlapping stretches.
#include <cstdint>
#include <vector>

#include "adec.h"

namespace adec::api {

// Stretch layout of the whole-track pass, in seconds. Each stretch owns the codes whose
// positions fall in its `step` seconds; it starts `lead` seconds before them (the band filters
// and the first frames settle) and runs `tail` seconds past them (a code spans 15 s, its last
// window ends 3 s later).
struct StretchLayout {
    int step = 60;
    int lead = 3;
    int tail = 21;
};

struct TrackCodes {
    std::vector<int32_t> envelope, feature;  // (code, position) pairs in position order
    int32_t frames = 0;
};

// Codes `pcm` (count 16-bit one-channel samples in `format`) stretch by stretch. 0, or the
// indexer's failure code + 10 when no stretch gave codes (then the first stretch's failure).
int CodeWholeTrack(const int16_t* pcm, int64_t count, const TPcmFormat& format, const TIndexParams& params,
                   const StretchLayout& layout, TrackCodes& out);

}  // namespace adec::api
