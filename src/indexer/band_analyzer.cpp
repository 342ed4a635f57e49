// Frame features of one band: kept extrema, a periodicity estimate per frame and list, the
// note number, the amplitude and the envelope. Built with -ffp-contract=off: the single-
// and double-precision steps below are part of the results.
#include "indexer/band_analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace adec::indexer {

int TExtremumList::FirstAfter(int64_t value, int start) const {
    if (!hasStorage_) return -1;
    const int n = Length();
    for (int i = std::max(start, 0); i < n; ++i) {
        if (positions_[static_cast<size_t>(i)] > value) return i;
    }
    return n - 1;
}

namespace {

// ceil(a / b) with the quotient rounded to single precision first.
int CeilOfFloatQuotient(double a, double b) {
    return TruncateToInt(std::ceil(static_cast<float>(static_cast<float>(a) / static_cast<float>(b))));
}

// ceil(x) taken in double precision, truncated to int.
int CeilToInt(double x) { return TruncateToInt(std::ceil(x)); }

// The least number of matches m (0..pairs) whose score m / pairs passes the test
// (above `best`, or at least `best` when `inclusive`); pairs + 1 when none does.
int MatchesNeeded(double best, int pairs, bool inclusive) {
    auto passes = [&](int m) {
        const double score = static_cast<double>(m) / pairs;
        return inclusive ? score >= best : score > best;
    };
    int m = std::clamp(static_cast<int>(best * pairs), 0, pairs);
    while (m > 0 && passes(m - 1)) --m;
    while (m <= pairs && !passes(m)) ++m;
    return m;
}

}  // namespace

int16_t NoteNumber(int frequency) {
    const double value = 12.0 * (std::log2(static_cast<double>(frequency)) - 6.7813597) + 45.0001;
    return static_cast<int16_t>(CeilToInt(value));
}

void TBandAnalyzer::Reset() {
    samples_.clear();
    samples_.shrink_to_fit();
    ReleaseFrames();
    featureShapes_.clear();
    envelopeShapes_.clear();
    maxima_.Release();
    minima_.Release();
    frameLength_ = frameOffset_ = frameMs_ = longestPeriodMs_ = longestPeriod_ = 0;
    offsetMs_ = 0.0f;
    windowMs_ = windowFrames_ = tolerance_ = 0;
    minimumScore_ = 0.0;
    rate_ = 0;
    windowCount_ = 0;
    localMaxima_ = localMinima_ = 0;
}

void TBandAnalyzer::ReleaseFrames() {
    notes_.clear();
    envelope_.clear();
    amplitudes_.clear();
    features_.clear();
    frameCount_ = 0;
}

int TBandAnalyzer::Load(std::vector<int16_t> samples, const TPcmFormat& format) {
    if (samples.empty()) return 1;
    Reset();
    samples_ = std::move(samples);
    rate_ = format.SamplesPerSec;
    return 0;
}

void TBandAnalyzer::Configure(int frameMs, float offsetMs, int longestPeriodMs, int tolerance, double minimumScore,
                              int windowMs) {
    frameMs_ = frameMs;
    offsetMs_ = offsetMs;
    longestPeriodMs_ = longestPeriodMs;
    tolerance_ = tolerance;
    minimumScore_ = minimumScore;
    windowMs_ = windowMs;
    const double rate = rate_;
    frameLength_ = CeilToInt(rate * frameMs / 1000);
    longestPeriod_ = CeilToInt(rate * longestPeriodMs / 1000);
    frameOffset_ = std::max(CeilToInt(static_cast<double>(offsetMs) * rate / 1000), 0);
}

// Keeps alternating extrema that begin with a maximum: of maxima with no minimum between
// them the last, of minima with no maximum between them the first. The local extrema are
// counted in the same pass (the counts only size the lists).
void TBandAnalyzer::FindExtrema() {
    const int n = static_cast<int>(samples_.size());
    maxima_.Allocate(n / 64);
    minima_.Allocate(n / 64);
    localMaxima_ = localMinima_ = 0;
    const int16_t* s = samples_.data();
    int kept = 0, keptMin = 0;
    for (int j = 1; j + 1 < n; ++j) {
        if (s[j - 1] < s[j] && s[j] >= s[j + 1]) {
            ++localMaxima_;
            if (kept > keptMin) {
                maxima_.ReplaceLast(j);
            } else {
                maxima_.Push(j);
                ++kept;
            }
        } else if (s[j - 1] > s[j] && s[j] <= s[j + 1]) {
            ++localMinima_;
            if (keptMin == kept - 1) {
                minima_.Push(j);
                ++keptMin;
            }
        }
    }
}

PeriodEstimate TBandAnalyzer::EstimatePeriod(const TExtremumList& list, int frame, int& cursor, int& end,
                                             int sign) const {
    const int64_t start = static_cast<int64_t>(frameLength_) * frame + frameOffset_;
    const int64_t mid = start + frameLength_ - frameLength_ / 2;
    const int64_t frameEnd = start + frameLength_;
    const int16_t* s = samples_.data();
    const int32_t* at = list.Data();
    const int length = list.Length();

    int q = cursor;
    int p = list.At(q);
    if (p >= mid) return {};
    while (p < start) {
        p = list.At(++q);
        if (p == -1) return {};
    }
    if (q < 0) return {};  // a cursor of -1 never reaches this point with a position at or after start
    cursor = q;

    // The dominant extremum of the frame's first half; the first one at or beyond the
    // middle still takes part. Ties keep the earliest.
    int b = q;
    int strongest = sign * s[p];
    for (int k = q; at[k] < mid && k + 1 < length;) {
        ++k;
        const int v = sign * s[at[k]];
        if (v > strongest) {
            strongest = v;
            b = k;
        }
    }

    const int t = list.FirstAfter(static_cast<int64_t>(at[b]) + longestPeriod_, b);
    if (t < 0) return {-1, 0.0};
    end = list.FirstAfter(frameEnd, t) - 1;
    if (end < 0) return {-1, 0.0};

    // Candidate periods: the distances from b to the extrema within the longest period.
    // A candidate matters only when it scores above the best so far (ties keep the
    // smaller index), so its count stops as soon as too many pairs have missed.
    bool recorded = false;
    double best = 0.0;
    int bestIndex = -1;
    for (int k = 1; k <= t - b - 1; ++k) {
        const int j = b + k;
        if (j >= end) break;
        const int period = at[j] - at[b];
        const int pairs = end - k - b;
        const int needed = MatchesNeeded(recorded ? best : minimumScore_, pairs, !recorded);
        if (needed > pairs) continue;
        const int allowedMisses = pairs - needed;
        int misses = 0;
        for (int qq = b; qq <= end - 1 - k && misses <= allowedMisses; ++qq) {
            if (std::abs(at[qq + k] - at[qq] - period) > tolerance_) ++misses;
        }
        if (misses > allowedMisses) continue;
        best = static_cast<double>(pairs - misses) / pairs;
        bestIndex = j;
        recorded = true;
    }
    if (!recorded) return {};
    return {CeilOfFloatQuotient(rate_, at[bestIndex] - at[b]), best};
}

void TBandAnalyzer::ComputeFrame(int i, int& maxCursor, int& maxEnd, int& minCursor, int& minEnd) {
    notes_[i] = 0;
    amplitudes_[i] = 0;
    features_[i] = 0;
    maxCursor = maxEnd;
    minCursor = minEnd;
    const PeriodEstimate high = EstimatePeriod(maxima_, i, maxCursor, maxEnd, +1);
    const PeriodEstimate low = EstimatePeriod(minima_, i, minCursor, minEnd, -1);
    const int pairs = std::min(maxEnd - maxCursor, minEnd - minCursor);
    if (pairs > 0) {
        // The cursors are valid indices here and both ends lie within their lists.
        const int16_t* s = samples_.data();
        const int32_t* maxAt = maxima_.Data() + maxCursor;
        const int32_t* minAt = minima_.Data() + minCursor;
        int64_t sum = 0;
        for (int k = 0; k < pairs; ++k) sum += std::abs(s[maxAt[k]] - s[minAt[k]]);
        amplitudes_[i] = static_cast<int32_t>(sum / pairs);
        if ((high.frequency > 0 && high.score > 0) || (low.frequency > 0 && low.score > 0)) {
            const int f = high.score < low.score && low.frequency != 0 ? low.frequency : high.frequency;
            notes_[i] = NoteNumber(f);
        }
    }
    const int32_t level = amplitudes_[i] / 100;
    features_[i] = notes_[i] != 0 ? level * notes_[i] : level;
}

void TBandAnalyzer::ComputeEnvelope() {
    for (int i = 0; i + 4 < frameCount_; ++i) {
        const int64_t sum = static_cast<int64_t>(amplitudes_[i]) + amplitudes_[i + 1] + amplitudes_[i + 2] +
                            amplitudes_[i + 3] + amplitudes_[i + 4];
        envelope_[i] = static_cast<int32_t>(sum / 5);
    }
}

int TBandAnalyzer::ComputeFrames() {
    ReleaseFrames();
    FindExtrema();
    int maxCursor = 0, minCursor = 0;
    if (frameOffset_ != 0) {
        maxCursor = maxima_.FirstAfter(frameOffset_, 0);
        minCursor = minima_.FirstAfter(frameOffset_, 0);
    }
    int maxEnd = maxCursor, minEnd = minCursor;
    if (frameLength_ < 1) return 0;  // no rate: no frame can be laid out
    const int span = std::max(maxima_.At(-1), minima_.At(-1)) - frameOffset_;
    const int frames = CeilOfFloatQuotient(span, frameLength_);
    if (frames < 1) return frames;
    const auto count = static_cast<size_t>(frames);
    notes_.assign(count, 0);
    envelope_.assign(count, 0);
    amplitudes_.assign(count, 0);
    features_.assign(count, 0);
    frameCount_ = frames;
    for (int i = 0; i < frames; ++i) ComputeFrame(i, maxCursor, maxEnd, minCursor, minEnd);
    ComputeEnvelope();
    return frames;
}

}  // namespace adec::indexer
