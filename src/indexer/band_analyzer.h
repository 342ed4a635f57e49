#pragma once
// Describes one band-filtered signal frame by frame (notes, amplitudes, feature values,
// envelope) and window by window (shape classes of least-squares parabolas).
#include <cstdint>
#include <vector>

#include "adec.h"
#include "indexer/extremum_list.h"

namespace adec::indexer {

// The result of one period estimate: a frequency in Hz (0 or -1 for none) and its score.
struct PeriodEstimate {
    int frequency = 0;
    double score = 0.0;
};

class TBandAnalyzer {
public:
    // Takes the band signal and the format (only the sample rate is used). 1 when there
    // are no samples, 0 otherwise.
    int Load(std::vector<int16_t> samples, const TPcmFormat& format);
    void Configure(int frameMs, float offsetMs, int longestPeriodMs, int tolerance, double minimumScore,
                   int windowMs);
    // Extrema, then frames: returns the frame count, or a value below 1 when there is no frame.
    int ComputeFrames();
    // Shape classes of the windows from `startFrame`: 0, or -1 when fewer than
    // `minimumWindows` windows fit (window_shapes.cpp).
    int LayOutWindows(int startFrame, int minimumWindows);
    void Reset();

    // One estimate over one list for frame i; cursor and end move as the frame pass needs.
    PeriodEstimate EstimatePeriod(const TExtremumList& list, int frame, int& cursor, int& end, int sign) const;

    int FrameCount() const { return frameCount_; }
    int FrameLength() const { return frameLength_; }
    int LongestPeriod() const { return longestPeriod_; }
    int WindowCount() const { return windowCount_; }
    int WindowFrames() const { return windowFrames_; }
    const std::vector<int32_t>& Features() const { return features_; }
    const std::vector<int32_t>& Amplitudes() const { return amplitudes_; }
    const std::vector<int32_t>& Envelope() const { return envelope_; }
    const std::vector<int16_t>& Notes() const { return notes_; }
    const std::vector<int8_t>& FeatureShapes() const { return featureShapes_; }
    const std::vector<int8_t>& EnvelopeShapes() const { return envelopeShapes_; }
    const TExtremumList& Maxima() const { return maxima_; }
    const TExtremumList& Minima() const { return minima_; }
    // Local extrema of the whole signal, counted by ComputeFrames.
    int LocalMaximaCount() const { return localMaxima_; }
    int LocalMinimaCount() const { return localMinima_; }

private:
    void FindExtrema();
    void ComputeFrame(int i, int& maxCursor, int& maxEnd, int& minCursor, int& minEnd);
    void ComputeEnvelope();
    void ReleaseFrames();

    int frameLength_ = 0;  // N, samples
    int frameOffset_ = 0;  // samples
    int frameMs_ = 0;
    float offsetMs_ = 0.0f;
    int longestPeriodMs_ = 0;
    int longestPeriod_ = 0;  // L, samples
    int windowMs_ = 0;
    int windowFrames_ = 0;  // W
    int tolerance_ = 0;
    double minimumScore_ = 0.0;
    uint32_t rate_ = 0;
    TExtremumList maxima_, minima_;
    std::vector<int16_t> notes_;
    std::vector<int32_t> envelope_, amplitudes_, features_;
    int frameCount_ = 0;
    std::vector<int8_t> featureShapes_, envelopeShapes_;
    int windowCount_ = 0;
    std::vector<int16_t> samples_;
    int localMaxima_ = 0, localMinima_ = 0;
};

// x truncated toward zero to an int; values beyond the int range (reachable only with
// absurd sample rates or lengths) saturate instead of being undefined, NaN gives 0.
inline int TruncateToInt(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(x);
}

// The note number of a frequency on the twelve-tone scale (110 Hz gives 46).
int16_t NoteNumber(int frequency);

}  // namespace adec::indexer
