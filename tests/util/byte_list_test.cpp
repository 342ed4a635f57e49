/*
 * Checks a byte list that stores appended data in chunks and keeps one position shared by reading,
 * writing and seeking. The tests build small lists of known text, move the position and compare
 * the returned counts, the position and the contents, including the transfer from and to files.
 */
#include "util/byte_list.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

using namespace adec::util;

namespace {

std::string Contents(TByteList* list) {
    std::string out(static_cast<size_t>(ByteListSize(list)), '\0');
    // Reading the contents moves the shared position, so a test must check the position before
    // calling this helper.
    list->position = 0;
    out.resize(static_cast<size_t>(ByteListRead(list, out.data(), static_cast<int32_t>(out.size()))));
    return out;
}

int ChunkCount(const TByteList* list) {
    int n = 0;
    for (auto* c = list->head; c != nullptr; c = c->next) ++n;
    return n;
}

}  // namespace

TEST(ByteList, AppendSeekAndReadAcrossChunks) {
    ScopedByteList list;
    EXPECT_EQ(ByteListAppend(list.get(), "abc", 3), 3);
    EXPECT_EQ(ByteListAppend(list.get(), "de", 2), 2);
    EXPECT_EQ(ByteListSize(list.get()), 5);
    EXPECT_EQ(list.get()->position, 5);
    EXPECT_EQ(list.get()->head->offset, 0);
    // The second chunk starts where the three bytes of the first end.
    EXPECT_EQ(list.get()->tail->offset, 3);
    EXPECT_EQ(ByteListSeek(list.get(), 5), 0);  // the end itself is refused
    EXPECT_EQ(list.get()->position, 5);
    EXPECT_EQ(ByteListSeek(list.get(), -1), 0);
    ASSERT_EQ(ByteListSeek(list.get(), 2), 1);
    char buf[10] = {};
    // Only three of the ten bytes asked for remain after position 2: c from the first chunk, d and
    // e from the second.
    EXPECT_EQ(ByteListRead(list.get(), buf, 10), 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    EXPECT_EQ(list.get()->position, 5);
    EXPECT_EQ(ByteListRead(list.get(), buf, 10), 0);
}

TEST(ByteList, WriteAtOverwritesAndGrows) {
    // Each case starts from abcde in two chunks. Writing XY at 4 replaces e and adds one byte, so
    // the length and the position become 6; Z at 1 stays inside and leaves the position at 2.
    struct Case {
        int32_t at;
        std::string bytes, expect;
        int32_t position;
    } cases[] = {
        {4, "XY", "abcdXY", 6},
        {1, "Z", "aZcde", 2},
        {0, "", "abcde", 0},
    };
    for (const auto& c : cases) {
        ScopedByteList list;
        ByteListAppend(list.get(), "abc", 3);
        ByteListAppend(list.get(), "de", 2);
        ASSERT_EQ(ByteListSeek(list.get(), c.at), 1);
        EXPECT_EQ(ByteListWriteAt(list.get(), c.bytes.data(), static_cast<int32_t>(c.bytes.size())),
                  static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(list.get()->position, c.position) << c.expect;
        // The two chunks are expected to be merged into one by the write, even when it has no
        // bytes.
        EXPECT_EQ(ChunkCount(list.get()), 1);
        EXPECT_EQ(Contents(list.get()), c.expect);
    }
}

TEST(ByteList, WriteAtOnEmptyListAppends) {
    ScopedByteList list;
    char buf[1];
    EXPECT_EQ(ByteListRead(list.get(), buf, 1), 0);
    EXPECT_EQ(ByteListWriteAt(list.get(), "hi", 2), 2);
    EXPECT_EQ(Contents(list.get()), "hi");
}

TEST(ByteList, FileRoundTripAndClear) {
    adec_test::TempDir dir;
    const std::string path = dir.File("f.bin");
    adec_test::WriteText(path, "0123456789");
    ScopedByteList list;
    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // Appending starts at the stream's current position, so skipping 4 of the 10 bytes leaves 6 to
    // take.
    std::fseek(in, 4, SEEK_SET);
    ByteListAppendFromFile(list.get(), in, 100);  // asks for more than the file holds
    std::fclose(in);
    EXPECT_EQ(ByteListSize(list.get()), 6);
    EXPECT_EQ(Contents(list.get()), "456789");

    // Contents left the position at the end, so it is moved back first; three bytes from index 1
    // of 456789 are 567.
    ByteListSeek(list.get(), 1);
    FILE* out = std::fopen(dir.File("out.bin").c_str(), "wb");
    EXPECT_EQ(ByteListWriteToFile(list.get(), out, 3), 3);
    std::fclose(out);
    EXPECT_EQ(adec_test::ReadFile(dir.File("out.bin")), (std::vector<uint8_t>{'5', '6', '7'}));

    ByteListClear(list.get());
    EXPECT_EQ(list.get()->head, nullptr);
    EXPECT_EQ(ByteListSize(list.get()), 0);
    ByteListAppend(list.get(), "again", 5);  // reusable after a clear
    EXPECT_EQ(Contents(list.get()), "again");
}
