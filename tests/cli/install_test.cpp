// An installed copy of adec is usable by a host program through pkg-config and through find_package.
#include <gtest/gtest.h>

#include "adec.h"
#include "support/test_support.h"

namespace {

using adec_test::Quote;
using adec_test::RunCapture;

// Uses the C exports and the class; prints the version, the title and whether PCM came back.
const char* kConsumer = R"(#include <adec.h>
#include <cstdio>
#include <cstring>
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    TMetaData meta;
    std::memset(&meta, 0, sizeof meta);
    std::strncpy(meta.FilePath, argv[1], sizeof meta.FilePath - 1);
    tDataBlock block{};
    if (ProcessFile(&meta, &block) != 0) return 1;
    std::printf("%s|%s|%d\n", AdecVersion(), meta.Title, block.Length > 0 ? 1 : 0);
    FreeBuffer(block.Data);
    CAdec dec;
    return dec.Open(argv[1]) ? 0 : 3;
}
)";

class InstalledCopy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir();
        prefix_ = dir_->File("prefix");
        installed_ = adec_test::Run("cmake --install " + Quote(ADEC_BUILD_DIR) + " --prefix " + Quote(prefix_) + " >" +
                         Quote(dir_->File("install.log")) + " 2>&1") == 0;
        adec_test::WriteText(dir_->File("consumer.cpp"), kConsumer);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed_) << RunCapture("cat " + Quote(dir_->File("install.log"))); }

    // What the consumer prints for the bundled sample, with the build's own folder out of reach.
    static std::string RunConsumer(const std::string& exe) {
        return RunCapture("cd / && env -u LD_LIBRARY_PATH " + Quote(exe) + " " +
                          Quote(adec_test::SamplePath("tones.ogg")));
    }
    static std::string Expected() { return std::string(AdecVersion()) + "|Tones|1\n"; }

    static adec_test::TempDir* dir_;
    static std::string prefix_;
    static bool installed_;
};

adec_test::TempDir* InstalledCopy::dir_ = nullptr;
std::string InstalledCopy::prefix_;
bool InstalledCopy::installed_ = false;

TEST_F(InstalledCopy, HoldsTheLibraryModuleHeaderAndPackageFiles) {
    for (const char* file : {"lib/libadec.so", "lib/libadec.so.1", "lib/libmpglib.so", "include/adec.h",
                             "lib/pkgconfig/adec.pc", "lib/cmake/adec/adecConfig.cmake",
                             "lib/cmake/adec/adecConfigVersion.cmake", "bin/adec", "lib/libadecstore.so",
                             "lib/libadecstore.so.1", "include/adec_store.h", "lib/pkgconfig/adecstore.pc"}) {
        EXPECT_TRUE(adec_test::FileExists(prefix_ + "/" + file)) << file;
    }
    EXPECT_EQ(RunCapture("cd / && env -u LD_LIBRARY_PATH " + Quote(prefix_ + "/bin/adec") + " --version"),
              std::string("adec ") + AdecVersion() + "\n");
}

TEST_F(InstalledCopy, BuildsAConsumerThroughPkgConfig) {
    const std::string env = "PKG_CONFIG_PATH=" + Quote(prefix_ + "/lib/pkgconfig") + " ";
    const std::string libs = RunCapture(env + "pkg-config --libs adec");
    EXPECT_NE(libs.find("-ladec"), std::string::npos) << libs;
    EXPECT_EQ(RunCapture(env + "pkg-config --modversion adec"), std::string(AdecVersion()) + "\n");
    const std::string exe = dir_->File("consumer-pc");
    const std::string build = env + "c++ -std=c++20 " ADEC_CONSUMER_FLAGS " " + Quote(dir_->File("consumer.cpp")) +
                              " -o " + Quote(exe) + " $(" + env + "pkg-config --cflags --libs adec) -Wl,-rpath,$(" +
                              env + "pkg-config --variable=libdir adec)";
    ASSERT_EQ(adec_test::Run(build), 0) << build;
    EXPECT_EQ(RunConsumer(exe), Expected());
}

TEST_F(InstalledCopy, BuildsAConsumerThroughFindPackage) {
    const std::string project = dir_->File("project");
    ASSERT_EQ(adec_test::Run("mkdir -p " + Quote(project) + " && cp " + Quote(dir_->File("consumer.cpp")) + " " + Quote(project)),
              0);
    adec_test::WriteText(project + "/CMakeLists.txt",
                         "cmake_minimum_required(VERSION 3.25)\n"
                         "project(consumer CXX)\n"
                         "find_package(adec 1 REQUIRED)\n"
                         "add_executable(consumer consumer.cpp)\n"
                         "target_compile_features(consumer PRIVATE cxx_std_20)\n"
                         "target_link_libraries(consumer PRIVATE adec::adec)\n");
    const std::string out = project + "/build";
    const std::string configure = "cmake -S " + Quote(project) + " -B " + Quote(out) + " -DCMAKE_PREFIX_PATH=" +
                                  Quote(prefix_) + " -DCMAKE_CXX_FLAGS=" + Quote(ADEC_CONSUMER_FLAGS) +
                                  " -DCMAKE_EXE_LINKER_FLAGS=" + Quote(ADEC_CONSUMER_FLAGS) + " >/dev/null";
    ASSERT_EQ(adec_test::Run(configure), 0) << configure;
    ASSERT_EQ(adec_test::Run("cmake --build " + Quote(out) + " >/dev/null"), 0);
    EXPECT_EQ(RunConsumer(out + "/consumer"), Expected());
}

// A host of the code store, built through pkg-config (C), creates a store and reads it back.
TEST_F(InstalledCopy, BuildsAStoreConsumerThroughPkgConfig) {
    adec_test::WriteText(dir_->File("store.c"), R"(#include <adec_store.h>
#include <stdio.h>
int main(int argc, char** argv) {
    adec_store* s = NULL;
    char err[256];
    if (argc != 2 || adec_store_open(argv[1], ADEC_STORE_OPEN_CREATE, &s, err, sizeof err) != ADEC_STORE_OK) return 1;
    adec_store_stats st;
    const int rc = adec_store_get_stats(s, &st);
    printf("%d|%lld|%d\n", rc, (long long)st.tracks, (int)st.code_version);
    adec_store_close(s);
    return 0;
}
)");
    const std::string env = "PKG_CONFIG_PATH=" + Quote(prefix_ + "/lib/pkgconfig") + " ";
    const std::string exe = dir_->File("store-consumer");
    const std::string build = env + "cc " ADEC_CONSUMER_FLAGS " " + Quote(dir_->File("store.c")) + " -o " + Quote(exe) +
                              " $(" + env + "pkg-config --cflags --libs adecstore) -Wl,-rpath,$(" + env +
                              "pkg-config --variable=libdir adecstore)";
    ASSERT_EQ(adec_test::Run(build), 0) << build;
    EXPECT_EQ(RunCapture("cd / && env -u LD_LIBRARY_PATH " + Quote(exe) + " " + Quote(dir_->File("consumer.adecdb"))),
              "0|0|1\n");
    // A program of libadec alone loads no database library; the store loads libpq only on demand.
    const std::string adecNeeds = RunCapture("readelf -d " + Quote(prefix_ + "/lib/libadec.so") + " | grep NEEDED");
    EXPECT_EQ(adecNeeds.find("sqlite"), std::string::npos) << adecNeeds;
    EXPECT_EQ(adecNeeds.find("libpq"), std::string::npos) << adecNeeds;
    const std::string storeNeeds = RunCapture("readelf -d " + Quote(prefix_ + "/lib/libadecstore.so") + " | grep NEEDED");
    EXPECT_NE(storeNeeds.find("libsqlite3"), std::string::npos) << storeNeeds;
    EXPECT_EQ(storeNeeds.find("libpq"), std::string::npos) << storeNeeds;
}

}  // namespace
