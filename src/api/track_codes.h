#pragma once
// Whole-track codes: the indexer over the whole one-channel decode, in overlapping stretches.
#include <cstddef>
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

// Codes one-channel 16-bit PCM handed over piece by piece (Feed), keeping only the samples the
// stretches still to run need: at most (lead + step + tail) + (lead + tail) + step seconds.
class WholeTrackCoder {
public:
    WholeTrackCoder(const TPcmFormat& format, const TIndexParams& params, const StretchLayout& layout);
    ~WholeTrackCoder();
    WholeTrackCoder(const WholeTrackCoder&) = delete;
    WholeTrackCoder& operator=(const WholeTrackCoder&) = delete;

    // Little-endian 16-bit samples (an odd trailing byte waits for the next piece).
    void Feed(const uint8_t* pcm, size_t bytes);
    // Runs the last stretches. 0, or the indexer's failure code + 10 when no stretch gave
    // codes (then the first stretch's failure).
    int Finish(TrackCodes& out);

private:
    void RunStretch(int64_t owned, int64_t start, int64_t end, bool last);
    void RunReady();

    TPcmFormat format_;
    TIndexParams params_;
    StretchLayout layout_;
    struct Indexer;
    Indexer* indexer_;
    std::vector<uint8_t> held_;  // samples from held0_ on, as bytes
    int64_t held0_ = 0;          // first sample held
    int64_t received_ = 0;       // samples received
    int64_t owned_ = 0;          // first second of the next stretch's own codes
    int firstFailure_ = 0;
    bool anyStretch_ = false;
    TrackCodes codes_;
};

// Codes `pcm` (count 16-bit one-channel samples in `format`) stretch by stretch.
int CodeWholeTrack(const int16_t* pcm, int64_t count, const TPcmFormat& format, const TIndexParams& params,
                   const StretchLayout& layout, TrackCodes& out);

}  // namespace adec::api
