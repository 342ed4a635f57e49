#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/test_support.h"
#include "util/data_block.h"
#include "util/pcm_buffer.h"
#include "util/text_helpers.h"

using namespace adec::util;

TEST(TextHelpers, CopyTrimmedDropsTrailingBlanksOnly) {
    struct Case {
        const char* source;
        int last;
        const char* expect;
    } cases[] = {
        {"AB  ", 3, "AB"},
        {"    ", 3, " "},          // the first byte is always kept
        {"Caf\xE9", 3, "Caf\xE9"},  // bytes above 127 are text
        {"AB\t\n", -1, "AB"},
        {"X\0\0\0", 3, "X"},
    };
    for (const auto& c : cases) {
        char out[16];
        CopyTrimmed(c.source, out, c.last);
        EXPECT_STREQ(out, c.expect) << c.source;
    }
}

// The one rule for the years and track numbers of every tag format.
TEST(TextHelpers, LeadingNumberSaturatesAtTheInt32Range) {
    struct Case {
        const char* text;
        size_t maxDigits;
        uint32_t expect;
    } cases[] = {
        {"2005-03-01", std::string_view::npos, 2005}, {"7/12", std::string_view::npos, 7},
        {" 12", std::string_view::npos, 0},           {"-3", std::string_view::npos, 0},
        {"", std::string_view::npos, 0},              {"0042", std::string_view::npos, 42},
        {"20051231", 4, 2005},                        {"2147483647", std::string_view::npos, 2147483647u},
        // past the range: the largest year the record holds, never a wrapped or negative one
        {"2147483648", std::string_view::npos, 2147483647u}, {"99999999999999999999", std::string_view::npos, 2147483647u},
    };
    for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.text, c.maxDigits), c.expect) << c.text;
}

TEST(Downmix, StereoShiftsAndWiderSourcesAverageWithoutLfe) {
    // L = 1, R = -4 gives -2: the sum -3 shifted right by one bit
    int16_t stereo[] = {1, -4, 32767, 32767, -32768, -32768};
    EXPECT_EQ(DownmixStereo(reinterpret_cast<uint8_t*>(stereo), sizeof stereo), 6);
    EXPECT_EQ(stereo[0], -2);
    EXPECT_EQ(stereo[1], 32767);
    EXPECT_EQ(stereo[2], -32768);

    int16_t six[] = {10, 20, 30, 40, 50, 30000};  // the last one is LFE
    EXPECT_EQ(DownmixToMono(reinterpret_cast<uint8_t*>(six), sizeof six, 6, 5), 2);
    EXPECT_EQ(six[0], 30);
}

TEST(PcmBuffer, FirstReservationIsBoundedByTheFileSize) {
    PcmBuffer buffer;
    ASSERT_TRUE(buffer.ReserveFor(int64_t{1} << 40, 1000));  // a 1000-byte file claiming a terabyte
    EXPECT_LE(buffer.capacity(), static_cast<size_t>(PlausiblePcmBytes(1000)));
    std::vector<uint8_t> piece(3 << 20, 7);
    ASSERT_TRUE(buffer.Append(piece.data(), piece.size()));  // grows past the reservation
    EXPECT_EQ(buffer.size(), piece.size());
    tDataBlock* block = NewDataBlock();
    buffer.MoveInto(block);
    EXPECT_EQ(block->Length, static_cast<int32_t>(piece.size()));
    EXPECT_EQ(block->Data[piece.size() - 1], 7);
    ReleaseDataBlock(block);
    EXPECT_EQ(buffer.Tail(static_cast<size_t>(kMaxPcmBytes) + 1), nullptr);
}
