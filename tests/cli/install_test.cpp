// An installed copy of adec is usable by a host program through pkg-config and through find_package.
#include <gtest/gtest.h>

#include <cerrno>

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

// A C host (compiled as C) that uses every path export: it prints what each returns, a
// checksum of each PCM result and the diagnostics it was handed, for the test to compare.
// Arguments: the audio file, a folder for its outputs, a copy of the file to tag, a junk file.
const char* kCConsumer = R"(#include <adec.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int diagnostics = 0;
static void OnDiagnostic(void* context, const char* path, int code, const char* message) {
    (void)message;
    ++*(int*)context;
    printf("diagnostic %s %d\n", path, code);
}

static void Widen(const char* s, adec_char16* out) {
    while ((*out++ = (adec_char16)(unsigned char)*s++) != 0) {}
}

static unsigned long long Checksum(const TPcmBlock* p) {
    unsigned long long sum = 1469598103934665603ull;
    for (long long i = 0; i < p->FrameCount * p->Channels; ++i) sum = (sum ^ (unsigned short)p->Samples[i]) * 1099511628211ull;
    return sum;
}

static void PrintDecode(const char* what, int rc, int err, TPcmBlock* p) {
    printf("%s %d %d %lld %d %d %llu\n", what, rc, err, (long long)p->FrameCount, p->Channels, p->SampleRate,
           rc == ADEC_OK ? Checksum(p) : 0ull);
    FreeBuffer(p->Samples);
}

int main(int argc, char** argv) {
    static adec_char16 wide[4096], wideOut[4096];
    char out[4096];
    TMetaData meta;
    TMetaDataExt ext;
    TPcmBlock pcm;
    int err = -1, rc;
    if (argc != 5) return 2;
    if (AdecSetDiagnostics(ADEC_DIAGNOSTICS_CALLBACK, OnDiagnostic, &diagnostics) != ADEC_OK) return 3;
    memset(&ext, 0, sizeof ext);
    ext.StructSize = sizeof ext;
    rc = AdecReadMetaData(argv[1], &meta, &ext, &err);
    printf("meta %d %d %s|%s|%d|%d|%d|%d %d %u\n", rc, err, meta.Title, meta.FormatName, meta.Duration, meta.Channels,
           meta.SampleRate, meta.Bitrate, ext.SourceBitsPerSample, ext.Flags);
    Widen(argv[1], wide);
    rc = AdecReadMetaDataW(wide, &meta, NULL, NULL);
    printf("metaW %d %s|%d\n", rc, meta.Title, meta.Duration);
    rc = AdecDecode(argv[1], 0, 0, 0, NULL, &pcm, &err);
    PrintDecode("all", rc, err, &pcm);
    rc = AdecDecode(argv[1], ADEC_DECODE_MONO, 0, 0, &meta, &pcm, &err);
    PrintDecode("mono", rc, err, &pcm);
    rc = AdecDecodeW(wide, ADEC_DECODE_MONO, 2, 3, NULL, &pcm, &err);
    PrintDecode("monoStretch", rc, err, &pcm);
    rc = AdecDecode(argv[1], 0, 2, 3, NULL, &pcm, &err);
    PrintDecode("allStretch", rc, err, &pcm);
    snprintf(out, sizeof out, "%s/all.wav", argv[2]);
    printf("wav %d\n", AdecDecodeToWav(argv[1], out, 0, 0, 0, NULL, &err));
    snprintf(out, sizeof out, "%s/mono.wav", argv[2]);
    Widen(out, wideOut);
    printf("wavW %d\n", AdecDecodeToWavW(wide, wideOut, ADEC_DECODE_MONO, 0, 0, NULL, &err));
    printf("same %d\n", AdecDecodeToWav(argv[1], argv[1], 0, 0, 0, NULL, &err));
    snprintf(out, sizeof out, "%s/no/such/folder.wav", argv[2]);
    rc = AdecDecodeToWav(argv[1], out, 0, 0, 0, NULL, &err);
    printf("unwritable %d %d\n", rc, err);
    rc = AdecReadMetaData(argv[4], &meta, NULL, &err);
    printf("junk %d %d\n", rc, err);
    snprintf(out, sizeof out, "%s/missing.ogg", argv[2]);
    rc = AdecReadMetaData(out, &meta, NULL, &err);
    printf("missing %d %d\n", rc, err);

    memset(&meta, 0, sizeof meta);
    strcpy(meta.FilePath, argv[3]);
    strcpy(meta.Title, "C h\xC3\xB4st");
    rc = UpdateFileExA(&meta, ADEC_FIELD_TITLE, &err);
    printf("tagEx %d %d\n", rc, err);
    strcpy(meta.Artist, "Someone");
    printf("tag %d\n", UpdateFileA(&meta));
    rc = AdecReadMetaData(argv[3], &meta, NULL, NULL);
    printf("tagged %d %s|%s\n", rc, meta.Title, meta.Artist);
    printf("diagnostics %d\n", diagnostics);
    return 0;
}
)";

// Installs the build tree once into a temporary prefix and treats the result as a stranger's
// program would: it checks the installed files, then compiles, links and runs small consumers
// against them. The set-up writes both consumer sources beside the prefix, and the build tests
// pick them up from there. The C++ consumer is built through pkg-config and through CMake and must
// print the same line both times. The C consumer's whole output is compared with text assembled
// from the class, oggdec and the expected error codes.
class InstalledCopy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir();
        prefix_ = dir_->File("prefix");
        // The install's output is kept in a log rather than dropped, because SetUp prints it when
        // the install failed.
        installed_ = adec_test::Run("cmake --install " + Quote(ADEC_BUILD_DIR) + " --prefix " + Quote(prefix_) + " >" +
                         Quote(dir_->File("install.log")) + " 2>&1") == 0;
        adec_test::WriteText(dir_->File("consumer.cpp"), kConsumer);
        adec_test::WriteText(dir_->File("consumer.c"), kCConsumer);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed_) << RunCapture("cat " + Quote(dir_->File("install.log"))); }

    // What the consumer prints for the bundled sample, with the build's own folder out of reach.
    static std::string RunConsumer(const std::string& exe) {
        // Starting from / with LD_LIBRARY_PATH unset, the consumer has to find the library through
        // the run path it was linked with, not through the caller's environment.
        return RunCapture("cd / && env -u LD_LIBRARY_PATH " + Quote(exe) + " " +
                          Quote(adec_test::SamplePath("tones.ogg")));
    }
    // The consumer prints version, title and a 1 when the decoded block has a length above zero.
    // The version comes from the library this test itself uses, so an installed library of another
    // version would not match.
    static std::string Expected() { return std::string(AdecVersion()) + "|Tones|1\n"; }

    // Held by pointer so that the folder lasts from suite set-up to tear-down; prefix_ lies inside
    // it.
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
                             "lib/cmake/adec/adecConfigVersion.cmake", "bin/adec"}) {
        EXPECT_TRUE(adec_test::FileExists(prefix_ + "/" + file)) << file;
    }
    // Running the installed program shows that it loads its library from the prefix's layout,
    // which the file checks above cannot tell.
    EXPECT_EQ(RunCapture("cd / && env -u LD_LIBRARY_PATH " + Quote(prefix_ + "/bin/adec") + " --version"),
              std::string("adec ") + AdecVersion() + "\n");
}

TEST_F(InstalledCopy, BuildsAConsumerThroughPkgConfig) {
    const std::string env = "PKG_CONFIG_PATH=" + Quote(prefix_ + "/lib/pkgconfig") + " ";
    const std::string libs = RunCapture(env + "pkg-config --libs adec");
    // The flags are checked first, so a package file that fails to name the library shows up here
    // instead of as a linker error.
    EXPECT_NE(libs.find("-ladec"), std::string::npos) << libs;
    EXPECT_EQ(RunCapture(env + "pkg-config --modversion adec"), std::string(AdecVersion()) + "\n");
    const std::string exe = dir_->File("consumer-pc");
    // A variable set in front of a command does not reach the command substitutions in its
    // arguments, so env is repeated before each pkg-config call. The -rpath option stores the
    // installed libdir in the executable, which RunConsumer depends on.
    const std::string build = env + "c++ -std=c++20 " ADEC_CONSUMER_FLAGS " " + Quote(dir_->File("consumer.cpp")) +
                              " -o " + Quote(exe) + " $(" + env + "pkg-config --cflags --libs adec) -Wl,-rpath,$(" +
                              env + "pkg-config --variable=libdir adec)";
    ASSERT_EQ(adec_test::Run(build), 0) << build;
    EXPECT_EQ(RunConsumer(exe), Expected());
}

// The checksum the C consumer prints for a PCM result.
unsigned long long Checksum(const std::vector<int16_t>& samples) {
    // Must stay in step with Checksum in kCConsumer: same start value, same multiplier, and xor
    // before multiply. The cast to 16 unsigned bits prevents sign extension, so a sample of -1
    // enters as 65535 on both sides. Overflow wraps, as unsigned arithmetic does, and an empty
    // result yields the start value.
    unsigned long long sum = 1469598103934665603ull;
    for (const int16_t s : samples) sum = (sum ^ static_cast<uint16_t>(s)) * 1099511628211ull;
    return sum;
}

std::string DecodeLine(const char* what, const std::vector<int16_t>& samples, int channels) {
    // Mirrors PrintDecode's line: name, return code, system error, frames, channels, rate,
    // checksum. Samples are interleaved, so 88200 samples in 2 channels are written as 44100
    // frames. Both zeros stand for success, and the rate is fixed at 44100, so this fits only
    // successful decodes at that rate.
    return std::string(what) + " 0 0 " + std::to_string(samples.size() / static_cast<size_t>(channels)) + " " +
           std::to_string(channels) + " 44100 " + std::to_string(Checksum(samples)) + "\n";
}

std::vector<int16_t> ClassBlock(tDataBlock* block) {
    // The samples are taken out before the block is released. The block is dereferenced at once,
    // so it must not be null.
    std::vector<int16_t> samples = adec_test::ToSamples(block->Data, static_cast<size_t>(block->Length));
    FreeDataBlock(block);
    return samples;
}

TEST_F(InstalledCopy, ACHostUsesEveryPathExportThroughPkgConfig) {
    const std::string env = "PKG_CONFIG_PATH=" + Quote(prefix_ + "/lib/pkgconfig") + " ";
    const std::string exe = dir_->File("c-consumer");
    // The strict C11 flags with -Werror make the header itself part of the test: a C++ construct
    // or a warning in adec.h stops the build.
    const std::string build = env + "cc -std=c11 -Wall -Wextra -pedantic -Werror " ADEC_CONSUMER_FLAGS " " +
                              Quote(dir_->File("consumer.c")) + " -o " + Quote(exe) + " $(" + env +
                              "pkg-config --cflags --libs adec) -Wl,-rpath,$(" + env + "pkg-config --variable=libdir adec)";
    ASSERT_EQ(adec_test::Run(build), 0) << build;
    const std::string sample = adec_test::SamplePath("tones.ogg");
    const std::string outs = dir_->File("c-out"), copy = dir_->File("c-copy.ogg"), junk = dir_->File("c-junk.m4a");
    // The consumer tags its fourth argument's predecessor, the copy, so the bundled sample stays
    // as it is for the other tests and for the comparisons below.
    ASSERT_EQ(adec_test::Run("mkdir -p " + Quote(outs) + " && cp " + Quote(sample) + " " + Quote(copy)), 0);
    // A block of one repeated byte under an .m4a name can be opened but not recognised, which
    // leads to a format error with a system error of 0.
    adec_test::WriteFile(junk, std::vector<uint8_t>(4096, 0x5A));
    // The order matches the consumer's argv: audio file, output folder, copy to tag, junk file.
    // With any other number of arguments it returns 2 and prints nothing.
    const std::string got = RunCapture("cd / && env -u LD_LIBRARY_PATH " + Quote(exe) + " " + Quote(sample) + " " +
                                       Quote(outs) + " " + Quote(copy) + " " + Quote(junk));

    // What the class, oggdec and the program give for the same calls.
    CAdec dec;
    ASSERT_TRUE(dec.Open(sample.c_str()));
    TMetaData meta;
    dec.FillMetaData(&meta);
    // oggdec decodes the sample independently of this library, so the stereo results are held
    // against an outside reference, while the mono ones are held against the class.
    const auto all = adec_test::OggdecPcm(sample);
    // Two interleaved channels at 44100 make 88200 samples a second. The slice skips 88200
    // samples, which is one second, and keeps 264600, which is three, ending at sample 352800. So
    // the consumer's request (2, 3) is expected to begin one second in. The sample must last at
    // least four seconds, or these iterators would pass its end.
    const std::vector<int16_t> allStretch(all.begin() + 2 * 44100, all.begin() + 2 * 44100 + 3 * 2 * 44100);
    // The expected text follows the consumer's print order exactly, since it is compared as one
    // string. The closing zeros are the source bits per sample and the flags of the extended
    // record.
    std::string expect = "meta 0 0 " + std::string(meta.Title) + "|" + meta.FormatName + "|" +
                         std::to_string(meta.Duration) + "|" + std::to_string(meta.Channels) + "|" +
                         std::to_string(meta.SampleRate) + "|" + std::to_string(meta.Bitrate) + " 0 0\n";
    expect += "metaW 0 " + std::string(meta.Title) + "|" + std::to_string(meta.Duration) + "\n";
    expect += DecodeLine("all", all, 2);
    // Both mono results come from the one open decoder, the full decode first and the stretch
    // after it.
    expect += DecodeLine("mono", ClassBlock(dec.DecodeToMemory()), 1);
    expect += DecodeLine("monoStretch", ClassBlock(dec.DecodeToMemory_partly(2, 3)), 1);
    expect += DecodeLine("allStretch", allStretch, 2);
    expect += "wav 0\nwavW 0\n";
    expect += "same " + std::to_string(ADEC_E_SAME_FILE) + "\n";
    expect += "unwritable " + std::to_string(ADEC_E_WRITE) + " " + std::to_string(ENOENT) + "\n";
    // The callback prints while the junk file is being read, so its line comes before the
    // consumer's own "junk" line.
    expect += "diagnostic " + junk + " " + std::to_string(ADEC_E_FORMAT) + "\n";
    expect += "junk " + std::to_string(ADEC_E_FORMAT) + " 0\n";
    expect += "missing " + std::to_string(ADEC_E_OPEN) + " " + std::to_string(ENOENT) + "\n";
    // The first update is told to write only the title, the second follows after the artist is
    // set, and reading the copy back must show both. The final count of 1 means that only the junk
    // file raised a diagnostic; the missing file and the unwritable output did not.
    expect += "tagEx 0 0\ntag 0\ntagged 0 C h\xC3\xB4st|Someone\ndiagnostics 1\n";
    EXPECT_EQ(got, expect);

    ASSERT_GE(dec.DecodeToFile(dir_->File("class.wav").c_str()), 0);
    // The C export and the class must write the same file, byte for byte, header included.
    EXPECT_EQ(adec_test::ReadFile(outs + "/all.wav"), adec_test::ReadFile(dir_->File("class.wav")));
    ASSERT_EQ(adec_test::Run(Quote(prefix_ + "/bin/adec") + " decode --mono " + Quote(sample) + " " +
                             Quote(dir_->File("program.wav"))),
              0);
    // mono.wav was written through the wide-character export, so this ties that path to the
    // installed program's --mono output.
    EXPECT_EQ(adec_test::ReadFile(outs + "/mono.wav"), adec_test::ReadFile(dir_->File("program.wav")));
}

TEST_F(InstalledCopy, BuildsAConsumerThroughFindPackage) {
    const std::string project = dir_->File("project");
    ASSERT_EQ(adec_test::Run("mkdir -p " + Quote(project) + " && cp " + Quote(dir_->File("consumer.cpp")) + " " + Quote(project)),
              0);
    // The project asks for major version 1 and links only the imported target, so the include
    // folder and the library have to come from the installed package files.
    adec_test::WriteText(project + "/CMakeLists.txt",
                         "cmake_minimum_required(VERSION 3.25)\n"
                         "project(consumer CXX)\n"
                         "find_package(adec 1 REQUIRED)\n"
                         "add_executable(consumer consumer.cpp)\n"
                         "target_compile_features(consumer PRIVATE cxx_std_20)\n"
                         "target_link_libraries(consumer PRIVATE adec::adec)\n");
    const std::string out = project + "/build";
    // The prefix path lets find_package see the temporary install. The consumer flags go to both
    // compiling and linking. Only standard output is dropped, so CMake's errors still reach the
    // test log.
    const std::string configure = "cmake -S " + Quote(project) + " -B " + Quote(out) + " -DCMAKE_PREFIX_PATH=" +
                                  Quote(prefix_) + " -DCMAKE_CXX_FLAGS=" + Quote(ADEC_CONSUMER_FLAGS) +
                                  " -DCMAKE_EXE_LINKER_FLAGS=" + Quote(ADEC_CONSUMER_FLAGS) + " >/dev/null";
    ASSERT_EQ(adec_test::Run(configure), 0) << configure;
    ASSERT_EQ(adec_test::Run("cmake --build " + Quote(out) + " >/dev/null"), 0);
    // No run path is given here, because CMake adds the folder of a linked shared library to
    // executables in the build tree.
    EXPECT_EQ(RunConsumer(out + "/consumer"), Expected());
}

}  // namespace
