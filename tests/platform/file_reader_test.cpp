#include "platform/file_reader.h"
#include "platform/module_loader.h"

#include <gtest/gtest.h>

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

TEST(FileReader, RefusesMissingFilesAndFolders) {
    adec_test::TempDir dir;
    FileReader r;
    EXPECT_FALSE(r.Open(dir.File("missing").c_str()));
    EXPECT_FALSE(r.Open(dir.path().c_str()));
    EXPECT_FALSE(r.Open(nullptr));
    char buf[4];
    EXPECT_EQ(r.Read(buf, 4), -1);
    EXPECT_FALSE(r.Seek(0));
    EXPECT_EQ(r.Size(), -1);
}

TEST(FileReader, SeekFailsOnAPipe) {
    FILE* p = ::popen("sleep 1; printf abc", "r");
    ASSERT_NE(p, nullptr);
    FileReader r;
    ASSERT_TRUE(r.Open(("/proc/self/fd/" + std::to_string(fileno(p))).c_str()));
    EXPECT_FALSE(r.Seek(1));
    r.Close();
    ::pclose(p);
}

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
    EXPECT_FALSE(m.Load("libdoes-not-exist.so"));
    EXPECT_EQ(m.Symbol("anything"), nullptr);
    ASSERT_TRUE(m.Load("libc.so.6"));
    EXPECT_NE(m.Symbol("strlen"), nullptr);
    EXPECT_EQ(m.Symbol("no_such_entry_point"), nullptr);
}
