// The band-pass filters: gains against their stated figures, state handling and the
// conversion of the output to 16-bit band samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "indexer/band_filter.h"

namespace adec::indexer {
namespace {

// The length is rate * seconds truncated, so 0.5 s at 22050 Hz gives 11025 samples. The phase
// stays in double because hz multiplies k before the division by rate.
std::vector<float> Sine(double hz, int rate, double seconds, double amplitude) {
    std::vector<float> x(static_cast<size_t>(rate * seconds));
    for (size_t k = 0; k < x.size(); ++k) x[k] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * k / rate));
    return x;
}

// Steady-state gain: the RMS of the output's second half over that of the input (a peak
// would depend on where the samples fall on the wave).
double Gain(double hz, int rate, int band) {
    const double amplitude = 10000;
    const auto x = Sine(hz, rate, 2.0, amplitude);
    // BandPass leaves the output alone at a rate it has no design for, so the zero fill turns a
    // missing design into a gain of 0, which the lower bounds on gain then catch.
    std::vector<float> y(x.size(), 0.0f);
    BandPass(x.data(), y.data(), static_cast<int>(x.size()), static_cast<uint32_t>(rate), band);
    double in = 0, out = 0;
    // Both sums skip the first half, where the filter is still settling from zero state: 2 s at
    // 16000 Hz are 32000 samples, counted from 16000 on.
    for (size_t k = y.size() / 2; k < y.size(); ++k) {
        in += static_cast<double>(x[k]) * x[k];
        out += static_cast<double>(y[k]) * y[k];
    }
    // Both sums cover equally many samples, so the count cancels; an output at half the amplitude
    // gives the root of 0.25, a gain of 0.5.
    return std::sqrt(out / in);
}

TEST(BandFilter, GainsAtSixteenAndTwentyTwoKilohertz) {
    for (int rate : {16000, 22050}) {
        SCOPED_TRACE(rate);
        // 1000 Hz passes in both bands, so they overlap there; 150 Hz passes only in band 1 and
        // 2000 Hz only in band 2.
        EXPECT_NEAR(Gain(1000, rate, 1), 0.99, 0.03);
        EXPECT_NEAR(Gain(1000, rate, 2), 0.99, 0.03);
        EXPECT_NEAR(Gain(150, rate, 1), 0.99, 0.03);
        EXPECT_LT(Gain(150, rate, 2), 0.005);
        EXPECT_NEAR(Gain(2000, rate, 2), 1.0, 0.03);
        EXPECT_NEAR(Gain(2000, rate, 1), 0.04, 0.015);
    }
}

TEST(BandFilter, EveryDesignPassesItsBandsMiddle) {
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 48000}) {
        SCOPED_TRACE(rate);
        EXPECT_GT(Gain(400, rate, 1), 0.9);
        EXPECT_GT(Gain(1600, rate, 2), 0.9);
    }
}

TEST(BandFilter, ZeroStaysZeroAndAConstantDecays) {
    std::vector<float> zeros(4000, 0.0f), out(4000, 0.0f);
    BandPass(zeros.data(), out.data(), 4000, 16000, 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    for (int band : {1, 2}) {
        std::vector<float> dc(16000, 1000.0f), y(16000, 0.0f);
        BandPass(dc.data(), y.data(), 16000, 16000, band);
        // A constant is 0 Hz, outside both bands. After one second the output must be below a
        // millionth of the input of 1000.
        EXPECT_LT(std::fabs(y.back()), 1e-3) << band;
    }
}

TEST(BandFilter, ARateWithoutDesignLeavesTheOutputUntouched) {
    const auto x = Sine(1000, 44100, 0.1, 1000);
    for (int band : {1, 2}) {
        // The fill of 7 would expose a filter that clears the output or copies the input instead
        // of returning early.
        std::vector<float> y(x.size(), 7.0f);
        BandPass(x.data(), y.data(), static_cast<int>(x.size()), 44100, band);
        EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 7.0f; }));
    }
    EXPECT_EQ(FindFilter(44100, 1), nullptr);
    EXPECT_EQ(FindFilter(22050, 3), nullptr);
}

TEST(BandFilter, EachPassStartsFromZeroState) {
    const auto x = Sine(700, 22050, 0.5, 8000);
    std::vector<float> a(x.size(), 0.0f), b(x.size(), 0.0f);
    BandPass(x.data(), a.data(), static_cast<int>(x.size()), 22050, 1);
    BandPass(x.data(), b.data(), static_cast<int>(x.size()), 22050, 1);
    // Equality is exact: state left over from the first call would change the second output.
    EXPECT_EQ(a, b);
}

TEST(BandFilter, TheSampleFilterMatchesTheFloatFilterBitForBit) {
    for (int rate : {8000, 11025, 16000, 22050, 48000}) {
        SCOPED_TRACE(rate);
        std::vector<int16_t> in;
        uint32_t seed = 12345;
        for (int k = 0; k < 5000; ++k) {
            seed = seed * 1103515245u + 12345u;
            in.push_back(static_cast<int16_t>((seed >> 16) & 0xFFFF));
        }
        // Length 0 must touch neither buffer, and lengths 1 to 4 consist only of samples computed
        // while the filter's history is still filling.
        for (int n : {0, 1, 2, 3, 4, 5000}) {
            std::vector<float> x(in.begin(), in.begin() + n), y1(n, 0.0f), y2(n, 0.0f);
            BandPass(x.data(), y1.data(), n, rate, 1);
            BandPass(x.data(), y2.data(), n, rate, 2);
            std::vector<int16_t> s1(n, 0), s2(n, 0);
            BandPassSamples(in.data(), s1.data(), s2.data(), n, rate);
            for (int k = 0; k < n; ++k) {
                ASSERT_EQ(s1[k], FilterOutputToSample(y1[k])) << n << " " << k;
                ASSERT_EQ(s2[k], FilterOutputToSample(y2[k])) << n << " " << k;
            }
        }
    }
}

TEST(BandFilter, OutputConversionTruncatesAndWraps) {
    EXPECT_EQ(FilterOutputToSample(1.9f), 1);
    EXPECT_EQ(FilterOutputToSample(-1.9f), -1);
    EXPECT_EQ(FilterOutputToSample(32767.9f), 32767);
    // Truncation gives 32768, whose low 16 bits, 0x8000, read as -32768; likewise 65541 keeps only
    // 5.
    EXPECT_EQ(FilterOutputToSample(32768.5f), -32768);
    EXPECT_EQ(FilterOutputToSample(-32769.0f), 32767);
    EXPECT_EQ(FilterOutputToSample(65536.0f + 5.0f), 5);
    // C++ defines no result for casting NaN or 1e20 to an integer, so 0 is a rule of the function
    // itself.
    EXPECT_EQ(FilterOutputToSample(NAN), 0);
    EXPECT_EQ(FilterOutputToSample(1e20f), 0);
}

}  // namespace
}  // namespace adec::indexer
