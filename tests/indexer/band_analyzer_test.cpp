// The band analyzer: kept extrema, frame counts, period estimates, notes, amplitudes,
// features and the window layout rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "indexer/band_analyzer.h"

namespace adec::indexer {
namespace {

TPcmFormat FormatAt(uint32_t rate) {
    TPcmFormat f{};
    f.FormatTag = 1;
    f.Channels = 1;
    f.SamplesPerSec = rate;
    f.BitsPerSample = 16;
    return f;
}

// An analyzer configured as the indexer configures band 1 (or band 2), frames computed.
TBandAnalyzer Analyze(const std::vector<int16_t>& s, uint32_t rate, int longestPeriodMs = 15) {
    TBandAnalyzer a;
    a.Load(s, FormatAt(rate));
    a.Configure(100, 0.0f, longestPeriodMs, 1, 0.2, 3000);
    a.ComputeFrames();
    return a;
}

std::vector<int> Positions(const TExtremumList& l) {
    std::vector<int> out;
    for (int i = 0; i < l.Length(); ++i) out.push_back(l.At(i));
    return out;
}

// A triangle wave of the given period from `low` up to `high` (one maximum and one
// minimum per period), `count` samples.
std::vector<int16_t> Triangle(int period, int low, int high, size_t count) {
    std::vector<int16_t> s(count);
    const int half = period / 2;
    for (size_t j = 0; j < count; ++j) {
        const int k = static_cast<int>(j % static_cast<size_t>(period));
        const int v = k <= half ? low + (high - low) * k / half : high - (high - low) * (k - half) / (period - half);
        s[j] = static_cast<int16_t>(v);
    }
    return s;
}

TEST(BandAnalyzer, KeptExtremaAlternateAndBeginWithAMaximum) {
    struct Case {
        std::vector<int16_t> samples;
        std::vector<int> maxima, minima;
    } cases[] = {
        {{0, 5, 5, 9, 2}, {3}, {}},               // a later maximum replaces the earlier one
        {{0, 9, 2, 2, 1, 6, 0}, {1, 5}, {2}},     // the minimum at 4 follows a kept minimum
        {{5, 3, 4, 2}, {2}, {}},                  // a leading minimum is dropped
        {{0, 3, 3, 3, 1, 1, 4, 0}, {1, 6}, {4}},  // plateaus: their first sample counts
        {{1, 2, 3, 4}, {}, {}},                   // monotonic: no extremum
    };
    for (const auto& c : cases) {
        TBandAnalyzer a = Analyze(c.samples, 8000);
        EXPECT_EQ(Positions(a.Maxima()), c.maxima);
        EXPECT_EQ(Positions(a.Minima()), c.minima);
    }
}

TEST(BandAnalyzer, ExtremumListLookups) {
    TBandAnalyzer a = Analyze({0, 9, 2, 8, 1, 7, 0}, 8000);
    const TExtremumList& maxima = a.Maxima();
    ASSERT_EQ(Positions(maxima), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(maxima.At(-1), 5);
    EXPECT_EQ(maxima.At(3), -1);
    EXPECT_EQ(maxima.At(-2), -1);
    EXPECT_EQ(maxima.FirstAfter(1, 0), 1);
    EXPECT_EQ(maxima.FirstAfter(0, -4), 0);
    EXPECT_EQ(maxima.FirstAfter(5, 0), 2);  // none above: the last index
    EXPECT_EQ(maxima.FirstAfter(0, 7), 2);  // start beyond the list: the last index
    TExtremumList none;
    EXPECT_EQ(none.FirstAfter(0, 0), -1);
    EXPECT_EQ(none.At(-1), -1);
}

TEST(BandAnalyzer, FrameAndPeriodLengthsPerRate) {
    struct Case {
        uint32_t rate;
        int n, l1, l2;
    } cases[] = {{8000, 800, 120, 40},    {11025, 1103, 166, 56}, {12000, 1200, 180, 60},  {16000, 1600, 240, 80},
                 {22050, 2205, 331, 111}, {24000, 2400, 360, 120}, {48000, 4800, 720, 240}};
    for (const auto& c : cases) {
        TBandAnalyzer band1 = Analyze({0, 1, 0}, c.rate, 15);
        TBandAnalyzer band2 = Analyze({0, 1, 0}, c.rate, 5);
        EXPECT_EQ(band1.FrameLength(), c.n) << c.rate;
        EXPECT_EQ(band1.LongestPeriod(), c.l1) << c.rate;
        EXPECT_EQ(band2.LongestPeriod(), c.l2) << c.rate;
    }
}

TEST(BandAnalyzer, FrameCountIsTheCeilingOfTheLastExtremumOverTheFrameLength) {
    for (int last : {8000, 8001}) {
        // The spike is the last sample that can be an extremum (the final one never is).
        std::vector<int16_t> s(static_cast<size_t>(last + 2), 0);
        s[static_cast<size_t>(last)] = 100;
        TBandAnalyzer a = Analyze(s, 8000);
        EXPECT_EQ(a.FrameCount(), last == 8000 ? 10 : 11);
    }
    TBandAnalyzer silent = Analyze(std::vector<int16_t>(20000, 0), 8000);
    EXPECT_EQ(silent.FrameCount(), 0);
    EXPECT_EQ(silent.ComputeFrames(), 0);
}

TEST(NoteNumber, TwelveToneScaleExamples) {
    const std::pair<int, int> cases[] = {{67, 37}, {100, 44}, {110, 46}, {220, 58}, {440, 70}, {441, 70}, {1000, 84}};
    for (auto [f, note] : cases) EXPECT_EQ(NoteNumber(f), note) << f;
}

// The note is a ceiling: a libm whose log2 differs in the last bits must not move it. No
// frequency the analysis can report lies near a step of the scale.
TEST(NoteNumber, NoFrequencyLiesNearAStep) {
    for (int f = 1; f <= 200000; ++f) {
        const double value = 12.0 * (std::log2(static_cast<double>(f)) - 6.7813597) + 45.0001;
        ASSERT_GT(std::fabs(value - std::round(value)), 1e-9) << f;
    }
}

TEST(BandAnalyzer, ARegularTrainGivesItsFrequencyAndNote) {
    // Maxima every 50 samples at 22050 Hz: 441 Hz, note 70; peak to trough 1999.
    TBandAnalyzer a = Analyze(Triangle(50, -999, 1000, 22050 * 3), 22050);
    ASSERT_GE(a.FrameCount(), 29);
    for (int i = 1; i < a.FrameCount() - 1; ++i) {
        EXPECT_EQ(a.Notes()[i], 70) << i;
        EXPECT_EQ(a.Amplitudes()[i], 1999) << i;
        EXPECT_EQ(a.Features()[i], 19 * 70) << i;
    }
    for (int i = 1; i + 4 < a.FrameCount() - 1; ++i) EXPECT_EQ(a.Envelope()[i], 1999) << i;

    int cursor = 0, end = 0;
    const PeriodEstimate e = a.EstimatePeriod(a.Maxima(), 3, cursor, end, +1);
    EXPECT_EQ(e.frequency, 441);
    EXPECT_EQ(e.score, 1.0);
}

TEST(BandAnalyzer, AFrameWithoutPairsHasNoAmplitudeNoteOrFeature) {
    // Frame 0 (800 samples at 8000 Hz) is silent up to sample 500: both lists' first
    // extrema lie past its middle, so it has no pairs; frame 1 is regular.
    std::vector<int16_t> s(500, 0);
    const auto wave = Triangle(40, -500, 500, 3000);
    s.insert(s.end(), wave.begin(), wave.end());
    TBandAnalyzer a = Analyze(s, 8000);
    ASSERT_GE(a.FrameCount(), 3);
    EXPECT_EQ(a.Amplitudes()[0], 0);
    EXPECT_EQ(a.Notes()[0], 0);
    EXPECT_EQ(a.Features()[0], 0);
    EXPECT_EQ(a.Amplitudes()[1], 1000);
    EXPECT_EQ(a.Notes()[1], NoteNumber(200));
    EXPECT_EQ(a.Features()[1], 10 * NoteNumber(200));
}

TEST(BandAnalyzer, AnAmplitudeWithoutANoteStillGivesAFeature) {
    // A period longer than the longest one considered (15 ms = 120 samples at 8000 Hz):
    // pairs and amplitude, but no note.
    TBandAnalyzer a = Analyze(Triangle(400, -1000, 999, 8000), 8000);
    ASSERT_GE(a.FrameCount(), 5);
    EXPECT_EQ(a.Notes()[2], 0);
    EXPECT_EQ(a.Amplitudes()[2], 1999);
    EXPECT_EQ(a.Features()[2], 19);
}

// An analyzer with exactly `frames` frames (a spike ends the last one).
TBandAnalyzer WithFrames(int frames) {
    const size_t last = static_cast<size_t>(frames) * 800;
    auto s = Triangle(40, -500, 500, last - 50);
    s.resize(last + 2, 0);
    s[last] = 100;
    TBandAnalyzer a = Analyze(s, 8000);
    EXPECT_EQ(a.FrameCount(), frames);
    return a;
}

TEST(BandAnalyzer, WindowCountRule) {
    TBandAnalyzer a120 = WithFrames(120);
    EXPECT_EQ(a120.LayOutWindows(0, 5), -1);
    EXPECT_EQ(a120.WindowCount(), 4);  // the nominal count stays

    TBandAnalyzer a121 = WithFrames(121);
    EXPECT_EQ(a121.LayOutWindows(0, 5), 0);
    EXPECT_EQ(a121.WindowCount(), 3);  // windows must end four frames before the last
    EXPECT_EQ(a121.FeatureShapes().size(), 5u);
    EXPECT_EQ(a121.EnvelopeShapes().size(), 3u);

    TBandAnalyzer a150 = WithFrames(150);
    EXPECT_EQ(a150.LayOutWindows(0, 5), 0);
    EXPECT_EQ(a150.WindowCount(), 4);
    EXPECT_EQ(a150.LayOutWindows(29, 5), 0);  // F - a = 121 again
    EXPECT_EQ(a150.WindowCount(), 3);
    EXPECT_EQ(a150.LayOutWindows(30, 5), -1);  // F - a = 120
}

}  // namespace
}  // namespace adec::indexer

namespace adec::indexer {
namespace {

// EstimatePeriod step by step as the analysis defines it, with no shortcut: every candidate
// counted in full, the records kept, the best chosen at the end.
PeriodEstimate LiteralEstimate(const TBandAnalyzer& a, const TExtremumList& list, const std::vector<int16_t>& s,
                               uint32_t rate, int frame, int& cursor, int& end, int sign) {
    const int n = a.FrameLength(), longest = a.LongestPeriod(), tolerance = 1;
    const double minimumScore = 0.2;
    const int start = n * frame, mid = start + n - n / 2, frameEnd = start + n;
    int q = cursor, p = list.At(q);
    if (p >= mid) return {0, 0.0};
    while (p < start) {
        p = list.At(++q);
        if (p == -1) return {0, 0.0};
    }
    cursor = q;
    int b = q, strongest = sign * s[static_cast<size_t>(list.At(q))], last = list.At(q);
    for (int k = q; last < mid && k + 1 < list.Length();) {
        last = list.At(++k);
        if (sign * s[static_cast<size_t>(last)] > strongest) {
            strongest = sign * s[static_cast<size_t>(last)];
            b = k;
        }
    }
    const int t = list.FirstAfter(list.At(b) + longest, b);
    if (t < 0) return {-1, 0.0};
    end = list.FirstAfter(frameEnd, t) - 1;
    if (end < 0) return {-1, 0.0};
    std::vector<std::pair<double, int>> records;
    for (int k = 1; k <= t - b - 1; ++k) {
        const int j = b + k;
        if (j >= end) continue;
        const int period = list.At(j) - list.At(b), pairs = end - k - b;
        int matches = 0;
        for (int i = b; i <= end - 1 - k; ++i) matches += std::abs(list.At(i + k) - list.At(i) - period) <= tolerance;
        const double score = static_cast<double>(matches) / pairs;
        if (score >= minimumScore) records.emplace_back(score, j);
    }
    if (records.empty()) return {0, 0.0};
    double best = 0.0;
    for (const auto& r : records) best = std::max(best, r.first);
    int chosen = -1;
    for (const auto& r : records) {
        if (r.first == best && (chosen < 0 || r.second < chosen)) chosen = r.second;
    }
    const float quotient = static_cast<float>(rate) / static_cast<float>(list.At(chosen) - list.At(b));
    return {static_cast<int>(std::ceil(quotient)), best};
}

// Signals of every kind the bands carry: smoothed noise, jittered periods, mixtures.
std::vector<int16_t> TestSignal(int kind, size_t count, uint32_t seed) {
    std::vector<int16_t> s(count);
    double smooth = 0;
    for (size_t j = 0; j < count; ++j) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>(seed >> 20) - 2048;
        smooth = 0.8 * smooth + 0.2 * noise;
        const double tone = 3000 * std::sin(2 * M_PI * static_cast<double>(j) / (37.0 + (kind % 3) * 11.3));
        const double v = kind == 0 ? smooth * 4 : kind == 1 ? tone + smooth : tone + noise * (kind - 1) * 0.3;
        s[j] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return s;
}

TEST(BandAnalyzer, PeriodEstimateEqualsTheLiteralDefinition) {
    int estimates = 0, partialScores = 0;
    for (int kind = 0; kind < 5; ++kind) {
        for (int longest : {15, 5}) {
            const uint32_t rate = kind % 2 ? 22050 : 8000;
            const auto s = TestSignal(kind, rate * 2, 99u + static_cast<uint32_t>(kind));
            TBandAnalyzer a = Analyze(s, rate, longest);
            for (int sign : {+1, -1}) {
                const TExtremumList& list = sign > 0 ? a.Maxima() : a.Minima();
                int c1 = 0, e1 = 0, c2 = 0, e2 = 0;
                for (int frame = 0; frame < a.FrameCount(); ++frame) {
                    c1 = e1;
                    c2 = e2;
                    const PeriodEstimate fast = a.EstimatePeriod(list, frame, c1, e1, sign);
                    const PeriodEstimate literal = LiteralEstimate(a, list, s, rate, frame, c2, e2, sign);
                    ASSERT_EQ(fast.frequency, literal.frequency) << kind << " " << frame;
                    ASSERT_EQ(fast.score, literal.score) << kind << " " << frame;
                    ASSERT_EQ(c1, c2);
                    ASSERT_EQ(e1, e2);
                    estimates += literal.frequency > 0;
                    partialScores += literal.frequency > 0 && literal.score < 1.0;
                }
            }
        }
    }
    EXPECT_GT(estimates, 100);  // the comparison covered real estimates,
    EXPECT_GT(partialScores, 20);  // including ones where candidates compete
}

}  // namespace
}  // namespace adec::indexer
