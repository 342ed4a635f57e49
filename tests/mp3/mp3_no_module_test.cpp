// Without libmpglib.so every MP3 operation reports the missing decoder. The module is
// hidden by loading a copy of libadec.so from a folder that does not hold it, in a child
// process that has never loaded the module.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "adec.h"
#include "mp3_fixtures.h"

namespace {

// This variable tells the two runs of the same test apart: unset in the parent, it holds the path
// of the library copy in the child.
constexpr char kChildVar[] = "ADEC_TEST_LIBADEC_COPY";

// CAdec's members as the copy exports them.
struct CopiedLibrary {
    void* handle = nullptr;
    template <typename Fn>
    Fn Get(const char* name) const {
        // dlsym gives null for a name the library does not export, so the caller checks the
        // pointers before using them.
        return reinterpret_cast<Fn>(dlsym(handle, name));
    }
};

void RunChild(const char* libraryCopy, const std::string& mp3, const std::string& outDir) {
    // With RTLD_NOLOAD dlopen loads nothing and returns a handle only if the library is already in
    // the process.
    ASSERT_EQ(dlopen("libmpglib.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module must not be loaded yet";
    CopiedLibrary lib{dlopen(libraryCopy, RTLD_NOW | RTLD_LOCAL)};
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // Members are called through plain function pointers with the object as first argument, as the
    // Itanium C++ ABI passes it. Calling CAdec directly would not be sure to reach the copy. The
    // mangled names must follow any change of a signature.
    auto construct = lib.Get<void (*)(CAdec*)>("_ZN5CAdecC1Ev");
    auto destruct = lib.Get<void (*)(CAdec*)>("_ZN5CAdecD1Ev");
    auto open = lib.Get<bool (*)(CAdec*, const char*)>("_ZN5CAdec4OpenEPKc");
    auto fill = lib.Get<void (*)(CAdec*, TMetaData*)>("_ZN5CAdec12FillMetaDataEP9TMetaData");
    auto toFile = lib.Get<int (*)(CAdec*, const char*)>("_ZN5CAdec12DecodeToFileEPKc");
    auto toMono = lib.Get<int (*)(CAdec*, const char*)>("_ZN5CAdec17DecodeToFile_MonoEPKc");
    auto toMemory = lib.Get<tDataBlock* (*)(CAdec*)>("_ZN5CAdec14DecodeToMemoryEv");
    auto partly = lib.Get<tDataBlock* (*)(CAdec*, int, int)>("_ZN5CAdec21DecodeToMemory_partlyEii");
    auto processFile = lib.Get<int (*)(TMetaData*, tDataBlock*)>("ProcessFile");
    auto freeBlock = lib.Get<void (*)(tDataBlock*)>("FreeDataBlock");
    ASSERT_TRUE(construct && destruct && open && fill && toFile && toMono && toMemory && partly && processFile &&
                freeBlock);

    // Raw storage keeps the constructor and destructor this test is linked with out of play; the
    // copy's own pair runs on it instead.
    alignas(CAdec) unsigned char storage[sizeof(CAdec)];
    auto* dec = reinterpret_cast<CAdec*>(storage);
    construct(dec);
    ASSERT_TRUE(open(dec, mp3.c_str()));
    TMetaData meta;
    // The record is filled with a nonzero pattern first, so an all-zero result proves that the
    // call cleared it.
    std::memset(&meta, 0x5A, sizeof meta);
    fill(dec, &meta);
    const TMetaData zero{};
    EXPECT_EQ(std::memcmp(&meta, &zero, sizeof meta), 0) << "the record stays zeroed, tags and all";
    EXPECT_EQ(toFile(dec, (outDir + "/a.wav").c_str()), 1);
    EXPECT_EQ(toMono(dec, (outDir + "/b.wav").c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(outDir + "/a.wav"));
    for (tDataBlock* block : {toMemory(dec), partly(dec, 1, 2)}) {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->Length, 0);
        EXPECT_EQ(block->Data, nullptr);
        // The block goes back through the library that made it.
        freeBlock(block);
    }
    destruct(dec);

    TMetaData request{};
    std::strcpy(request.FilePath, mp3.c_str());
    tDataBlock out{};
    EXPECT_EQ(processFile(&request, &out), 1);
    // The module is still not loaded after every call, so the results above do come from its
    // absence.
    EXPECT_EQ(dlopen("libmpglib.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(Mp3NoModule, EveryOperationReportsTheMissingDecoder) {
    if (const char* copy = std::getenv(kChildVar)) {
        RunChild(copy, std::getenv("ADEC_TEST_MP3"), std::getenv("ADEC_TEST_OUT"));
        return;
    }
    adec_test::TempDir dir;
    const std::string mp3 = dir.File("a.mp3");
    mp3_test::Synth(dir.File("in.wav"), 1, 44100, 2);
    mp3_test::Lame(dir.File("in.wav"), mp3, "-b 128");
    const std::string copy = dir.File("libadec.so");
    // canonical resolves symbolic links, so the real library file is copied. The new folder holds
    // no module beside it.
    std::filesystem::copy_file(std::filesystem::canonical(adec_test::BuildPath("libadec.so")), copy);
    ASSERT_FALSE(std::filesystem::exists(dir.File("libmpglib.so")));

    using adec_test::Quote;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Dropping LD_LIBRARY_PATH keeps the loader from finding the module there, and the filter
    // limits the child to this one test.
    const std::string cmd = std::string("env -u LD_LIBRARY_PATH ") + kChildVar + "=" + Quote(copy) +
                            " ADEC_TEST_MP3=" + Quote(mp3) + " ADEC_TEST_OUT=" + Quote(dir.path()) + " " +
                            Quote(self) + " --gtest_filter=Mp3NoModule.EveryOperationReportsTheMissingDecoder";
    const std::string out = adec_test::RunCapture(cmd + " 2>&1");
    // A failed assertion in the child gives "0 tests" here and a crash gives no such line, so both
    // fail the parent.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
