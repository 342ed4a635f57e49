/*
 * Pins down what FileReader promises through real files in a temporary folder, a shell pipe and a
 * count of open descriptors, then does a smaller check of Module. The central test runs a buffered
 * and an unbuffered reader side by side, so the plain one serves as the reference for bytes,
 * return values and position. The others cover the end of the file, refused opens, a target that
 * cannot seek, and release on both Close and destruction.
 */
#include "platform/file_reader.h"
#include "platform/module_loader.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

using adec::platform::FileReader;

TEST(FileReader, ReadsSizeShortReadsAndSeeks) {
    adec_test::TempDir dir;
    const std::string path = dir.File("ten.bin");
    adec_test::WriteText(path, "0123456789");
    FileReader r;
    ASSERT_TRUE(r.Open(path.c_str()));
    EXPECT_EQ(r.Size(), 10);
    char buf[8];
    EXPECT_EQ(r.Read(buf, 8), 8);
    EXPECT_EQ(r.Read(buf, 8), 2);  // short read at the end
    EXPECT_EQ(buf[0], '8');
    EXPECT_EQ(r.Read(buf, 8), 0);
    EXPECT_TRUE(r.Seek(3));
    EXPECT_EQ(r.Position(), 3);
    EXPECT_EQ(r.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], '3');
    EXPECT_FALSE(r.Seek(-1));
}

// A buffered reader gives the bytes an unbuffered one gives, for reads that hit a stretch,
// straddle one, exceed the buffer, alternate between head and tail, and run past the end.
TEST(FileReader, BufferedReadsMatchPlainReads) {
    adec_test::TempDir dir;
    const std::string path = dir.File("data.bin");
    std::vector<uint8_t> bytes(50000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7919) >> 3);
    adec_test::WriteFile(path, bytes);
    const struct {
        // Offsets at 50000 and 60000 lie at and past the end of the 50000 bytes, and Seek must
        // still accept them; 49900+200 has only 100 bytes left to give.
        int64_t at;
        size_t n;
    } reads[] = {{0, 4},     {2, 10},    {49990, 3}, {4, 100},   {4090, 20}, {49900, 200}, {0, 9000},
                 {100, 4},   {50000, 4}, {60000, 4}, {1000, 0},  {8190, 5},  {16000, 20000}, {4097, 1}};
    FileReader plain, buffered;
    ASSERT_TRUE(plain.Open(path.c_str()));
    ASSERT_TRUE(buffered.Open(path.c_str()));
    buffered.UseBuffer(4096);
    for (const auto& r : reads) {
        // The 0xEE filler and the spare byte show a write past the bytes returned, as the whole
        // vectors are compared, and keep data() usable when n is 0.
        std::vector<uint8_t> a(r.n + 1, 0xEE), b(r.n + 1, 0xEE);
        ASSERT_TRUE(plain.Seek(r.at));
        ASSERT_TRUE(buffered.Seek(r.at));
        const int64_t got = plain.Read(a.data(), r.n);
        EXPECT_EQ(buffered.Read(b.data(), r.n), got) << r.at << "+" << r.n;
        EXPECT_EQ(a, b) << r.at << "+" << r.n;
        EXPECT_EQ(buffered.Position(), plain.Position()) << r.at << "+" << r.n;
    }
    // sequential reads with no seek between them follow on
    ASSERT_TRUE(buffered.Seek(10));
    uint8_t one[3];
    ASSERT_EQ(buffered.Read(one, 3), 3);
    ASSERT_EQ(buffered.Read(one, 3), 3);
    // The first read took bytes 10 to 12, so the second starts at 13.
    EXPECT_EQ(one[0], bytes[13]);
}

TEST(FileReader, RefusesMissingFilesAndFolders) {
    adec_test::TempDir dir;
    FileReader r;
    EXPECT_FALSE(r.Open(dir.File("missing").c_str()));
    EXPECT_FALSE(r.Open(dir.path().c_str()));
    EXPECT_FALSE(r.Open(nullptr));
    char buf[4];
    // A reader with no open file answers -1, which keeps failure apart from the 0 that means end
    // of file.
    EXPECT_EQ(r.Read(buf, 4), -1);
    EXPECT_FALSE(r.Seek(0));
    EXPECT_EQ(r.Size(), -1);
}

TEST(FileReader, SeekFailsOnAPipe) {
    FILE* p = ::popen("sleep 1; printf abc", "r");
    ASSERT_NE(p, nullptr);
    FileReader r;
    // The /proc path gives Open a name for the pipe's read end, which opens normally but has no
    // position to move.
    ASSERT_TRUE(r.Open(("/proc/self/fd/" + std::to_string(fileno(p))).c_str()));
    EXPECT_FALSE(r.Seek(1));
    r.Close();
    ::pclose(p);
}

// One reader is released by its destructor and the other by Close first, so the inner block has to
// end before the descriptors are counted again.
TEST(FileReader, ReleasesItsDescriptor) {
    const int before = adec_test::OpenFdCount();
    {
        FileReader r;
        ASSERT_TRUE(r.Open(adec_test::SamplePath("tones.ogg").c_str()));
        FileReader again;
        ASSERT_TRUE(again.Open(adec_test::SamplePath("tones.ogg").c_str()));
        again.Close();
    }
    EXPECT_EQ(adec_test::OpenFdCount(), before);
}

TEST(Module, LoadsAndLooksUpEntryPoints) {
    adec::platform::Module m;
    // A failed Load must leave the object usable: lookups give null and a later Load can succeed.
    EXPECT_FALSE(m.Load("libdoes-not-exist.so"));
    EXPECT_EQ(m.Symbol("anything"), nullptr);
    ASSERT_TRUE(m.Load("libc.so.6"));
    EXPECT_NE(m.Symbol("strlen"), nullptr);
    EXPECT_EQ(m.Symbol("no_such_entry_point"), nullptr);
}
