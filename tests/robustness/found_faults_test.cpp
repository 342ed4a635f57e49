// Faults that the fuzzers and the damaged-file corpus found, each with the input that showed it.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "adec.h"
#include "child_run.h"
#include "damage.h"
#include "exercise.h"
#include "support/test_support.h"

namespace {

using adec_test::TempDir;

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

// A chunk offset table claiming 2^31 entries made TagLib's save write gigabytes into the copy
// (the update hung and filled the disk); such a file is refused before the save.
TEST(FoundFaults, Mp4UpdateRefusesAChunkOffsetCountPastItsTable) {
    TempDir dir;
    adec_test::SynthWav(dir.File("a.wav"), 0.5, 8000, 1);
    const std::string m4a = dir.File("a.m4a");
    ASSERT_EQ(adec_test::Run("ffmpeg -v quiet -i " + adec_test::Quote(dir.File("a.wav")) +
                             " -c:a aac -b:a 16k -metadata title=T " + adec_test::Quote(m4a)),
              0);
    auto bytes = adec_test::ReadFile(m4a);
    bool found = false;
    for (const auto& field : adec_robust::LengthFields(adec_robust::Format::Mp4, bytes)) {
        if (field.what != "stco-count") continue;
        bytes[field.offset] = 0x7F;
        std::memset(&bytes[field.offset + 1], 0xFF, 3);
        found = true;
    }
    ASSERT_TRUE(found);
    const std::string folder = dir.File("f");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/bad.m4a";
    adec_test::WriteFile(path, bytes);
    // in a child with a file-size limit, so a relapse fails fast instead of filling the disk
    const auto outcome = adec_robust::RunInChild(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit rl{64 << 20, 64 << 20};
            setrlimit(RLIMIT_FSIZE, &rl);
            TMetaData narrow{};
            std::strcpy(narrow.FilePath, path.c_str());
            std::strcpy(narrow.Title, "A title much longer than the one the file holds now, so the items grow");
            std::strcpy(narrow.Album, "An album name that also needs room");
            const TMetaDataW wide = adec_robust::WideRecord(narrow);
            return std::to_string(UpdateFile(&wide));
        },
        30);
    EXPECT_FALSE(outcome.timedOut || outcome.crashed) << outcome.Describe();
    EXPECT_EQ(outcome.report, "2");
    EXPECT_EQ(adec_test::ReadFile(path), bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}), 1);
}

std::string Regression(const char* name) { return std::string(ADEC_REGRESSIONS_DIR) + "/" + name; }

// An MP4 AAC configuration naming an SBR output rate of 5 MHz, explicitly (object type 5) or
// signalled after the core configuration, went to libfaad, whose output rate then filled the
// record (SampleRate 5000000); such a track is no AAC track we decode.
TEST(FoundFaults, Mp4SbrRatePastTheAacRangeIsRefused) {
    for (const char* name : {"sbr-rate-explicit.m4a", "sbr-rate-sync.m4a"}) {
        SCOPED_TRACE(name);
        const std::string path = Regression(name);
        CAdec dec;
        ASSERT_TRUE(dec.Open(path.c_str()));
        TMetaData meta{};
        dec.FillMetaData(&meta);
        EXPECT_EQ(meta.SampleRate, 0);
        EXPECT_EQ(meta.Channels, 0);
        tDataBlock* block = dec.DecodeToMemory();
        EXPECT_TRUE(block == nullptr || block->Length == 0);
        if (block != nullptr) FreeDataBlock(block);
    }
}

// A damaged Opus chain that the Opus fuzz target found: libopusfile's open fails on it (and
// loses some memory of its own doing so); every export gives a defined result, in time, and
// leaves no descriptor open.
TEST(FoundFaults, DamagedOpusChainGivesDefinedResults) {
    TempDir dir;
    const std::string path = dir.File("chain.opus"), scratch = dir.File("scratch");
    adec_test::WriteFile(path, adec_test::ReadFile(Regression("opusfile-open-leak.opus")));
    std::filesystem::create_directories(scratch);
    adec_robust::Limits limits;
    const auto outcome = adec_robust::RunInChild(
        [&] { return adec_robust::ExerciseEveryExport(path, scratch, limits); },
        20 * limits.secondsPerCall * adec_robust::TimeScale());
    EXPECT_FALSE(outcome.timedOut || outcome.crashed) << outcome.Describe();
    EXPECT_EQ(outcome.report, "");
}

// A 2.4 tag frame with a plain 32-bit size of 0xFFFFFFF6 made the step over it (10 + size, in
// 32 bits) zero, and the reading of every tag of that kind hung. (A raw AAC file reads its
// tags with no audio behind them.)
TEST(FoundFaults, Id3v24FrameSizeThatWrapsTheStepDoesNotHang) {
    TempDir dir;
    const std::string path = dir.File("wrap.aac");
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 30, 'T', 'I', 'T', '2', 0xFF, 0xFF, 0xFF, 0xF6, 0, 0};
    tag.resize(40, 0);
    adec_test::WriteFile(path, tag);
    const auto outcome = adec_robust::RunInChild(
        [&] {
            CAdec dec;
            TMetaData meta{};
            if (dec.Open(path.c_str())) dec.FillMetaData(&meta);
            return std::string(meta.Title);
        },
        10);
    EXPECT_FALSE(outcome.timedOut || outcome.crashed) << outcome.Describe();
    EXPECT_EQ(outcome.report, "");
}

}  // namespace
