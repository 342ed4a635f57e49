// The decoder's 5.1 frames in WAV speaker order, and which streams get a speaker mask.
#include <gtest/gtest.h>

#include "aac/aac_frame_sink.h"

namespace {

TEST(AacFrameSink, SurroundWithLfeGetsTheMaskAndItsOrder) {
    EXPECT_EQ(adec::aac::AacChannelMask(6, 1), 0x3Fu);
    EXPECT_EQ(adec::aac::AacChannelMask(6, 0), 0u);  // six channels without LFE stay in decoder order
    EXPECT_EQ(adec::aac::AacChannelMask(2, 1), 0u);
    // The decoder's C, L, R, Ls, Rs, LFE become L, R, C, LFE, Ls, Rs, frame by frame.
    const int16_t frames[12] = {3, 1, 2, 5, 6, 4, -3, -1, -2, -5, -6, -4};
    int16_t out[12] = {};
    adec::aac::ReorderTo51(frames, out, 12);
    const int16_t expect[12] = {1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], expect[i]) << i;
}

}  // namespace
