// Faults that the fuzzers and the damaged-file corpus found, each with the input that showed it.
#include <gtest/gtest.h>

#include <cstring>

#include "adec.h"
#include "damage.h"
#include "support/test_support.h"
#include "util/byte_list.h"

namespace {

using adec_test::TempDir;

// Empty chunks (a zero-byte append, a read at the end of a stream) cut every later read short.
TEST(FoundFaults, ByteListReadsPastEmptyChunks) {
    adec::util::ScopedByteList list;
    ASSERT_EQ(adec::util::ByteListAppend(list.get(), "ab", 2), 2);
    EXPECT_EQ(adec::util::ByteListAppend(list.get(), "", 0), 0);
    FILE* empty = std::tmpfile();
    ASSERT_NE(empty, nullptr);
    adec::util::ByteListAppendFromFile(list.get(), empty, 100);
    std::fclose(empty);
    ASSERT_EQ(adec::util::ByteListAppend(list.get(), "cd", 2), 2);
    ASSERT_EQ(adec::util::ByteListSize(list.get()), 4);
    ASSERT_EQ(adec::util::ByteListSeek(list.get(), 0), 1);
    char out[5] = {};
    EXPECT_EQ(adec::util::ByteListRead(list.get(), out, 4), 4);
    EXPECT_STREQ(out, "abcd");
    ASSERT_EQ(adec::util::ByteListSeek(list.get(), 1), 1);
    char tail[4] = {};
    EXPECT_EQ(adec::util::ByteListRead(list.get(), tail, 3), 3);
    EXPECT_STREQ(tail, "bcd");
}

// An Ogg header whose rate does not fit the record (0xFFFFFFFF is 4294967295 Hz to a 64-bit
// libvorbis) came out as SampleRate -1; such a rate is unknown, as a 32-bit libvorbis has it.
TEST(FoundFaults, OggRatePastTheIntRangeIsUnknown) {
    TempDir dir;
    adec_test::SynthWav(dir.File("a.wav"), 0.4, 8000, 1);
    adec_test::EncodeOgg(dir.File("a.wav"), dir.File("a.ogg"), 0);
    auto bytes = adec_test::ReadFile(dir.File("a.ogg"));
    for (const auto& field : adec_robust::LengthFields(adec_robust::Format::Ogg, bytes)) {
        if (field.what == "ogg-rate") std::memset(&bytes[field.offset], 0xFF, 4);
    }
    adec_robust::RefreshOggChecksums(bytes);
    const std::string path = dir.File("huge-rate.ogg");
    adec_test::WriteFile(path, bytes);
    CAdec dec;
    ASSERT_TRUE(dec.Open(path.c_str()));
    TMetaData meta;
    dec.FillMetaData(&meta);
    EXPECT_EQ(meta.SampleRate, 0);
    EXPECT_EQ(dec.DecodeToMemory_partly(1, 1), nullptr);
    TMetaData record{};
    std::strcpy(record.FilePath, path.c_str());
    tDataBlock block{};
    EXPECT_EQ(ProcessFile(&record, &block), 1);
}

}  // namespace
