#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/test_support.h"
#include "util/data_block.h"
#include "util/file_helpers.h"
#include "util/pcm_buffer.h"
#include "util/text_helpers.h"
#include "util/wav_writer.h"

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

TEST(TextHelpers, SubstringAndDelete) {
    char* sub = CopySubstring("abcdef", 2, 3);
    EXPECT_STREQ(sub, "cde");
    std::free(sub);
    char text[] = "abcdef";
    DeleteChars(text, 1, 2);
    EXPECT_STREQ(text, "adef");
    DeleteChars(text, 2, 99);
    EXPECT_STREQ(text, "ad");
}

TEST(FileHelpers, LengthExistsAndTruncate) {
    adec_test::TempDir dir;
    const std::string path = dir.File("k.bin");
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    adec_test::WriteFile(path, bytes);
    EXPECT_EQ(FileExists(path.c_str()), 1);
    EXPECT_EQ(FileExists(dir.File("none").c_str()), 0);
    EXPECT_EQ(FileLength(path.c_str()), 1000);
    EXPECT_EQ(FileLength(dir.File("none").c_str()), -1);
    EXPECT_TRUE(TruncateFile(path.c_str(), 2000));
    EXPECT_EQ(adec_test::ReadFile(path), bytes);
    EXPECT_TRUE(TruncateFile(path.c_str(), 872));
    bytes.resize(872);
    EXPECT_EQ(adec_test::ReadFile(path), bytes);
    EXPECT_FALSE(TruncateFile(dir.File("none").c_str(), 1));
}

TEST(WavWriter, WritesCanonicalHeader) {
    adec_test::TempDir dir;
    uint8_t format[18];
    MakePcmFormat16(format, 2, 44100);
    format[16] = 0xEE;  // an extra-size field is not written
    format[17] = 0xEE;
    const uint8_t pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(WriteWavFile(dir.File("a.wav").c_str(), format, pcm, 8));
    const auto file = adec_test::ReadFile(dir.File("a.wav"));
    ASSERT_EQ(file.size(), 52u);
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    EXPECT_EQ(file[4], 44);  // 8 + 36
    EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(file[16], 16);
    EXPECT_EQ(std::memcmp(file.data() + 20, format, 16), 0);
    EXPECT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
    EXPECT_EQ(file[40], 8);
    EXPECT_EQ(std::memcmp(file.data() + 44, pcm, 8), 0);
    // the header agrees with an independent reader
    EXPECT_NE(adec_test::RunCapture("soxi -c " + dir.File("a.wav")).find('2'), std::string::npos);

    ASSERT_TRUE(WriteWavFile(dir.File("empty.wav").c_str(), format, nullptr, 0));
    const auto empty = adec_test::ReadFile(dir.File("empty.wav"));
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(empty[4], 36);
    EXPECT_EQ(empty[40], 0);

    EXPECT_FALSE(WriteWavFile(dir.File("no/such/dir.wav").c_str(), format, pcm, 8));
    EXPECT_FALSE(adec_test::FileExists(dir.File("no/such/dir.wav")));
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
