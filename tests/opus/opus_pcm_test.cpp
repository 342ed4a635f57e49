// The float-to-16-bit rule of Opus decodes against libm's lrintf in the default rounding
// mode (opusdec's --no-dither conversion), and its independence of the caller's mode.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <random>
#include <vector>

#include "opus/opus_pcm.h"

namespace {

int16_t Oracle(float x) { return static_cast<int16_t>(lrintf(std::fmax(-32768.0f, std::fmin(x * 32768.0f, 32767.0f)))); }

std::vector<float> Inputs() {
    std::vector<float> v;
    // ties of every kind, their neighbours, the ends of the range and past them
    for (float s : {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 32766.5f, -32767.5f, 32767.5f, 0.0f, -0.0f, 1.0f}) {
        v.push_back(s / 32768.0f);
        v.push_back(std::nextafter(s / 32768.0f, 2.0f));
        v.push_back(std::nextafter(s / 32768.0f, -2.0f));
    }
    for (float x : {1.0f, -1.0f, 1.5f, -1.5f, 2.0f, -2.0f, 1e-30f, -1e-30f, 1.0f / 65536, -1.0f / 65536}) v.push_back(x);
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> wide(-1.05f, 1.05f), narrow(-0.001f, 0.001f);
    for (int i = 0; i < 20000; ++i) v.push_back(i % 2 ? wide(gen) : narrow(gen));
    return v;
}

std::vector<int16_t> Convert(const std::vector<float>& in) {
    std::vector<int16_t> out(in.size());
    adec::opus::PcmConverter::ToInt16(in.data(), in.size(), out.data());
    return out;
}

TEST(OpusPcm, RoundsToNearestEvenAndClampsAsLrintf) {
    const auto in = Inputs();
    const auto out = Convert(in);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], Oracle(in[i])) << "x = " << in[i] * 32768.0f << " / 32768";
    EXPECT_EQ(Convert({NAN})[0], 0);
}

TEST(OpusPcm, CallersRoundingModeChangesNothing) {
    const auto in = Inputs();
    const auto nearest = Convert(in);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const auto out = Convert(in);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(out, nearest) << "mode " << mode;
    }
}

}  // namespace
