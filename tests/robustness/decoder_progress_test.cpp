// Decode loops end when the decoder makes no progress: a module that reports PCM ready on
// every call and never gives any must not keep the MP3 decode going round.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "adec.h"
#include "child_run.h"
#include "support/test_support.h"

namespace {

// MPEG-1 Layer III frames of 128 kbit/s at 44.1 kHz (417 bytes each), their content zeros.
std::vector<uint8_t> SilentMp3(int frames) {
    std::vector<uint8_t> file;
    for (int i = 0; i < frames; ++i) {
        const size_t at = file.size();
        file.resize(at + 417, 0);
        file[at] = 0xFF;
        file[at + 1] = 0xFB;
        file[at + 2] = 0x90;
        file[at + 3] = 0x64;
    }
    return file;
}

std::string DecodeWithStalledModule(const std::string& mp3, const std::string& wav) {
    // Loaded first, the stand-in is the module that the library's look-up by name then finds.
    void* stalled = dlopen(ADEC_STALLED_MODULE, RTLD_NOW | RTLD_GLOBAL);
    if (stalled == nullptr) return std::string("cannot load the stand-in: ") + dlerror();
    if (dlopen("libmpglib.so", RTLD_NOW | RTLD_NOLOAD) != stalled) return "the stand-in is not the module found";
    CAdec dec;
    if (!dec.Open(mp3.c_str())) return "cannot open the file";
    std::string findings;
    tDataBlock* whole = dec.DecodeToMemory();
    if (whole != nullptr && whole->Length != 0) findings += "PCM from a module that gives none; ";
    if (whole != nullptr) FreeDataBlock(whole);
    if (tDataBlock* part = dec.DecodeToMemory_partly(1, 1)) FreeDataBlock(part);
    dec.DecodeToFile(wav.c_str());
    return findings;
}

TEST(DecoderProgress, Mp3DecodeEndsWhenTheModuleGivesNothing) {
    adec_test::TempDir dir;
    const std::string mp3 = dir.File("silent.mp3");
    adec_test::WriteFile(mp3, SilentMp3(200));
    const auto outcome = adec_robust::RunInChild(
        [&] { return DecodeWithStalledModule(mp3, dir.File("out.wav")); }, 30 * adec_robust::TimeScale());
    EXPECT_FALSE(outcome.timedOut) << outcome.Describe();
    EXPECT_FALSE(outcome.crashed) << outcome.Describe();
    EXPECT_EQ(outcome.report, "");
}

}  // namespace
