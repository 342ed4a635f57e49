// The indexer core: input conversion, decimation, results and failures, code packing, and
// a golden result over synthetic PCM that no build flag may change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/indexator.h"
#include "indexer/synthetic_music.h"
#include "support/test_support.h"

namespace adec::indexer {
namespace {

TPcmFormat Pcm(uint32_t rate, uint16_t bits) {
    TPcmFormat f{};
    f.FormatTag = 1;
    f.Channels = 1;
    f.SamplesPerSec = rate;
    f.BitsPerSample = bits;
    f.BlockAlign = static_cast<uint16_t>(bits / 8);
    f.AvgBytesPerSec = rate * (bits / 8);
    return f;
}

TEST(Indexator, PackCodeExample) {
    const int8_t band1[] = {1, 0, 2, 3, 1};
    const int8_t band2[] = {0, 0, 1, 2, 3};
    EXPECT_EQ(PackCode(band1, band2), 934369);
    EXPECT_EQ(PackCode(band1, band2), 0xE41E1);
    const int8_t all3[] = {3, 3, 3, 3, 3};
    EXPECT_EQ(PackCode(all3, all3), 0xFFFFF);
}

TEST(Indexator, RefusesInputItCannotRead) {
    TVesk_Indexator idx;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const TPcmFormat pcm = Pcm(8000, 16);
    EXPECT_EQ(idx.Process(nullptr, 4, &pcm), kProcessNoInput);
    EXPECT_EQ(idx.Process(bytes, 0, &pcm), kProcessNoInput);
    const TPcmFormat fourBit = Pcm(8000, 4);
    EXPECT_EQ(idx.Process(bytes, 4, &fourBit), kProcessNoInput);  // below one byte per sample
    TVesk_Indexator noFrames;
    noFrames.SetParams({45000, 3000, 0, 15000});
    EXPECT_EQ(noFrames.Process(bytes, 4, &pcm), kProcessNoInput);  // no frame length
}

TEST(Indexator, SilentOrUnfilteredBandsYieldNoFrame) {
    TVesk_Indexator idx;
    const std::vector<uint8_t> silence(16000 * 2 * 10, 0);
    const TPcmFormat pcm = Pcm(16000, 16);
    EXPECT_EQ(idx.Process(silence.data(), static_cast<int>(silence.size()), &pcm), kProcessBand1Silent);
    // 88200 Hz is analysed at 44100 Hz, for which no filter exists.
    const auto pcm88 = SyntheticPcm(88200, 2);
    const TPcmFormat f88 = Pcm(88200, 16);
    EXPECT_EQ(idx.Process(pcm88.data(), static_cast<int>(pcm88.size()), &f88), kProcessBand1Silent);
}

TEST(Indexator, ConvertsEightBitAndDecimatesAbove16000) {
    TVesk_Indexator idx;
    const uint8_t bytes[] = {0, 128, 255, 1, 7};
    const TPcmFormat eight = Pcm(8000, 8);
    idx.Process(bytes, 5, &eight);
    EXPECT_EQ(idx.Samples(), (std::vector<int16_t>{-128, 0, 127, -127, -121}));

    // 16-bit: an odd trailing byte is ignored; above 16000 Hz every second sample is kept
    // and a trailing single sample is dropped.
    const uint8_t words[] = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x34, 0x12, 0x10, 0x00, 0x99};
    const TPcmFormat at16000 = Pcm(16000, 16);
    idx.Process(words, 11, &at16000);
    EXPECT_EQ(idx.Samples(), (std::vector<int16_t>{1, -1, -32768, 0x1234, 16}));
    EXPECT_EQ(idx.Format().SamplesPerSec, 16000u);
    const TPcmFormat at16001 = Pcm(16001, 16);
    idx.Process(words, 11, &at16001);
    EXPECT_EQ(idx.Samples(), (std::vector<int16_t>{1, -32768}));
    EXPECT_EQ(idx.Format().SamplesPerSec, 8000u);
    EXPECT_EQ(idx.Format().AvgBytesPerSec, 16001u);  // 32002 halved

    // Above 16 bits the two lowest bytes of each sample are read.
    const uint8_t wide[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    const TPcmFormat at24bit = Pcm(8000, 24);
    idx.Process(wide, 6, &at24bit);
    EXPECT_EQ(idx.Samples(), (std::vector<int16_t>{0x2211, 0x5544}));
}

TEST(Indexator, ResultsOfAFullStretch) {
    const auto pcm = SyntheticPcm(44100, 48);
    const TPcmFormat format = Pcm(44100, 16);
    TVesk_Indexator idx;
    ASSERT_EQ(idx.Process(pcm.data(), static_cast<int>(pcm.size()), &format), kProcessOk);
    EXPECT_EQ(idx.Format().SamplesPerSec, 22050u);
    const int pairs = idx.CodeListLength(1) / 2;
    ASSERT_GT(pairs, 0);
    ASSERT_EQ(idx.CodeListLength(2), 2 * pairs);
    std::vector<bool> offsetSeen(30, false);
    for (int i = 0; i < pairs; ++i) {
        int code1 = 0, pos1 = 0, code2 = 0, pos2 = 0;
        ASSERT_TRUE(idx.GetPair(i, &code1, &pos1, 1));
        ASSERT_TRUE(idx.GetPair(i, &code2, &pos2, 2));
        EXPECT_EQ(code1 >> 20, 0);
        EXPECT_EQ(code2 >> 20, 0);
        EXPECT_EQ(pos1, pos2);  // the lists share (offset, window) and so the position
        EXPECT_EQ(idx.GetCode(i, 1), code1);
        offsetSeen[static_cast<size_t>(pos1 % 30)] = true;
    }
    for (bool seen : offsetSeen) EXPECT_TRUE(seen);
    int code = 0, position = 0;
    EXPECT_FALSE(idx.GetPair(pairs, &code, &position, 1));
    EXPECT_FALSE(idx.GetPair(-1, &code, &position, 2));
    EXPECT_EQ(idx.GetCode(pairs, 2), -1);

    // A second run on the same object starts from an emptied state.
    const std::string first = Describe(idx);
    ASSERT_EQ(idx.Process(pcm.data(), static_cast<int>(pcm.size()), &format), kProcessOk);
    EXPECT_EQ(Describe(idx), first);
}

TEST(Indexator, NoStartOffsetsGiveFramesButNoCodes) {
    const auto pcm = SyntheticPcm(16000, 20);
    const TPcmFormat format = Pcm(16000, 16);
    TVesk_Indexator idx;
    idx.SetParams({45000, 99, 100, 15000});
    ASSERT_EQ(idx.Process(pcm.data(), static_cast<int>(pcm.size()), &format), kProcessOk);
    EXPECT_EQ(idx.CodeListLength(1), 0);
    EXPECT_EQ(idx.CodeListLength(2), 0);
    EXPECT_GT(idx.Analyzer(1).FrameCount(), 190);
}

TEST(Indexator, AStretchTooShortForEveryOffsetFails) {
    const TPcmFormat format = Pcm(16000, 16);
    // 14 s: offset 0 has five nominal windows, offset 29 does not.
    const auto short14 = SyntheticPcm(16000, 14);
    TVesk_Indexator idx;
    int rc = idx.Process(short14.data(), static_cast<int>(short14.size()), &format);
    EXPECT_TRUE(rc == kProcessBand1Short || rc == kProcessBand2Short) << rc;
    // With 60 start offsets, 16 s (160 frames) gives codes at offset 0 and fails at 40;
    // what was appended stays.
    const auto short16 = SyntheticPcm(16000, 16);
    idx.SetParams({45000, 6000, 100, 15000});
    rc = idx.Process(short16.data(), static_cast<int>(short16.size()), &format);
    EXPECT_TRUE(rc == kProcessBand1Short || rc == kProcessBand2Short) << rc;
    EXPECT_GT(idx.CodeListLength(1), 0);
}

TEST(Indexator, ExtremeParametersEndAtTheFirstOffsetWithoutWindows) {
    const auto pcm = SyntheticPcm(16000, 20);
    const TPcmFormat format = Pcm(16000, 16);
    // 2^31 and 2^31 - 1 start offsets: the run stops where the windows run out, and the
    // positions wrap like the 32-bit ints they are.
    for (const TIndexParams params : {TIndexParams{0, INT32_MIN, -1, 0}, TIndexParams{0, INT32_MAX, 1, 0}}) {
        TVesk_Indexator idx;
        idx.SetParams(params);
        const int rc = idx.Process(pcm.data(), static_cast<int>(pcm.size()), &format);
        EXPECT_TRUE(rc == kProcessBand1Short || rc == kProcessBand2Short) << rc;
    }
}

// Odd input never crashes or reads outside the block: every length, every supported rate
// and some without filters, 8- and 16-bit.
TEST(Indexator, ArbitraryShortInputIsHandled) {
    uint32_t seed = 7;
    std::vector<uint8_t> bytes(6000);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    for (uint32_t rate : {0u, 1u, 8000u, 11025u, 16000u, 16001u, 22050u, 44100u, 48000u, 96000u, 4000000000u, 4294967295u}) {
        for (uint16_t bits : {8, 16, 24, 32}) {
            for (int length : {1, 2, 3, 5, 17, 801, 6000}) {
                TVesk_Indexator idx;
                const TPcmFormat f = Pcm(rate, bits);
                const int rc = idx.Process(bytes.data(), length, &f);
                EXPECT_TRUE(rc == kProcessOk || rc == kProcessBand1Short || rc == kProcessBand2Short ||
                            rc == kProcessBand1Silent || rc == kProcessBand2Silent)
                    << rate << " " << bits << " " << length << " " << rc;
            }
        }
    }
}

// The codes are an interface: builds with other flags (optimised, sanitized, 32-bit with
// SSE arithmetic) must give exactly these results. ADEC_UPDATE_GOLDEN=1 rewrites the file.
TEST(Indexator, GoldenResultOfSyntheticMusic) {
    const auto pcm = SyntheticPcm(44100, 48);
    const TPcmFormat format = Pcm(44100, 16);
    TVesk_Indexator idx;
    ASSERT_EQ(idx.Process(pcm.data(), static_cast<int>(pcm.size()), &format), kProcessOk);
    const std::string actual = Describe(idx);
    const std::string path = adec_test::DataPath("indexer_synthetic.json");
    if (std::getenv("ADEC_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path) << actual;
        GTEST_SKIP() << "golden file rewritten";
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(actual, golden.str());
}

}  // namespace
}  // namespace adec::indexer
