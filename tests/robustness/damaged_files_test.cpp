// Every export over damaged copies of valid files of each format, each file in a child
// process under a time limit: no crash, no hang, a defined result, nothing leaked, and the
// file untouched by a tag update that failed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "child_run.h"
#include "damage.h"
#include "exercise.h"
#include "support/test_support.h"

namespace {

using adec_robust::Format;
using adec_test::TempDir;

// One input of the SwappedExtensions test; the extension is the file's own, which that test leaves
// out.
struct Source {
    std::string name;
    Format format;
    std::string extension;
};

// The source files are encoded once for the whole suite and shared through dir_. The tests read
// them back into memory and damage only copies, so they do not depend on each other's order. The
// encoders opusenc, lame, ffmpeg and flac must be installed for the set-up to work.
class DamagedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        adec_test::SynthWav(Wav("m8"), 0.7, 8000, 1);
        adec_test::SynthWav(Wav("s22"), 0.5, 22050, 2);
        adec_test::EncodeOgg(Wav("m8"), dir_->File("tagged.ogg"), 0, "-t Title -a Artist -G Rock -d 1999 -N 3");
        adec_test::EncodeOgg(Wav("s22"), dir_->File("stereo.ogg"), 0);
        Make("opusenc --quiet --bitrate 12 --title Title --artist Artist --date 1999 " + In("m8") + " " + Out("tagged.opus"));
        // Six channels force a channel mapping table into the Opus header, which gives OpusFields
        // its stream and mapping fields to damage.
        adec_test::SynthWav(Wav("c6"), 0.3, 8000, 6);
        Make("opusenc --quiet --bitrate 48 " + In("c6") + " " + Out("six.opus"));
        Make("lame --quiet -b 32 --tt Title --ta Artist --ty 2001 --tn 5 --add-id3v2 " + In("m8") + " " + Out("tagged.mp3"));
        // With only an ID3v1 tag, the title sits in the last 128 bytes, the region that every
        // fifth copy of BitFlips hits, and nothing precedes the first MPEG frame.
        Make("lame --quiet -V 9 --id3v1-only --tt Title " + In("s22") + " " + Out("vbr.mp3"));
        Make("ffmpeg -v quiet -i " + In("s22") + " -c:a aac -b:a 32k -f adts " + Out("stereo.aac"));
        Make("ffmpeg -v quiet -i " + In("m8") + " -c:a aac -b:a 16k -metadata title=Title -metadata artist=Artist " +
             Out("tagged.m4a"));
        Make("flac -s --padding=64 -T TITLE=Title -T ARTIST=Artist -T DATE=1999 -o " + Out("tagged.flac") + " " + In("m8"));
        Make("flac -s --ogg -T TITLE=Title -o " + Out("stereo.oga") + " " + In("s22"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Wav gives the bare path for direct calls, while In and Out give quoted paths for command
    // lines.
    static std::string Wav(const std::string& n) { return dir_->File(n + ".wav"); }
    static std::string In(const std::string& n) { return adec_test::Quote(Wav(n)); }
    static std::string Out(const std::string& n) { return adec_test::Quote(dir_->File(n)); }
    // A failed ASSERT returns from this function only, so the set-up goes on with the next command
    // after a failure is recorded.
    static void Make(const std::string& command) { ASSERT_EQ(adec_test::Run(command), 0) << command; }

    // Runs the exports over one file in a child; a failing input is kept for a look.
    static void Check(const std::string& label, const std::vector<uint8_t>& bytes, const std::string& extension,
                      std::vector<std::string>& failures) {
        // ADEC_ROBUST_ONLY=text runs only the copies whose names hold the text (to look at one)
        const char* only = std::getenv("ADEC_ROBUST_ONLY");
        // The match is on the same label that a failure prints, and it is a substring match:
        // truncate-2 selects truncate-27, truncate-28 and truncate-200.
        if (only != nullptr && (label + extension).find(only) == std::string::npos) return;
        // Each input reuses this path for its extension, so only one check may run at a time in
        // this folder.
        const std::string path = dir_->File("input" + extension);
        const std::string scratch = dir_->File("scratch");
        std::filesystem::create_directories(scratch);
        adec_test::WriteFile(path, bytes);
        adec_robust::Limits limits;
        // The limit covers the child's whole run, not one call. If a call were allowed 2 seconds,
        // the child would get 40, or 240 in a sanitizer build.
        const double timeout = 20 * limits.secondsPerCall * adec_robust::TimeScale();
        // Capturing by reference works because RunInChild waits for the child before it returns.
        // The child is a fork, so only the text it returns comes back; changes to its variables do
        // not.
        const auto outcome = adec_robust::RunInChild(
            [&] { return adec_robust::ExerciseEveryExport(path, scratch, limits); }, timeout);
        // Done before the result is looked at, so that files left by a killed child cannot reach
        // the next input.
        std::filesystem::remove_all(scratch);
        if (outcome.report.empty() && !outcome.crashed && !outcome.timedOut) return;
        // Failures are collected instead of asserted, so one run reports every failing copy.
        failures.push_back(label + extension + ": " + outcome.Describe());
        const std::string keep = adec_test::BuildPath("robustness-failures");
        std::filesystem::create_directories(keep);
        // Written from memory, because the exports may have changed the file on disk.
        adec_test::WriteFile(keep + "/" + label + extension, bytes);
    }

    static void CheckDamagedCopies(const std::string& file, Format format) {
        const auto valid = adec_test::ReadFile(dir_->File(file));
        ASSERT_FALSE(valid.empty()) << file;
        const std::string extension = file.substr(file.find_last_of('.'));
        const auto damaged = adec_robust::Damage(format, valid);
        std::vector<std::string> failures;
        // The undamaged file goes first through the same checks: a failure here does not come from
        // the damage.
        Check(file + "-valid", valid, extension, failures);
        for (const auto& d : damaged) Check(file + "-" + d.name, d.bytes, extension, failures);
        EXPECT_TRUE(failures.empty()) << failures.size() << " of " << damaged.size() << " copies failed:\n"
                                      << ::testing::PrintToString(failures);
        RecordProperty("copies", static_cast<int>(damaged.size()));
    }

    static inline TempDir* dir_ = nullptr;
};

TEST_F(DamagedFiles, Ogg) {
    CheckDamagedCopies("tagged.ogg", Format::Ogg);
    CheckDamagedCopies("stereo.ogg", Format::Ogg);
}

TEST_F(DamagedFiles, Opus) {
    CheckDamagedCopies("tagged.opus", Format::Opus);
    CheckDamagedCopies("six.opus", Format::Opus);
}

TEST_F(DamagedFiles, Mp3) {
    CheckDamagedCopies("tagged.mp3", Format::Mp3);
    CheckDamagedCopies("vbr.mp3", Format::Mp3);
}

TEST_F(DamagedFiles, RawAac) { CheckDamagedCopies("stereo.aac", Format::Aac); }

TEST_F(DamagedFiles, Mp4) { CheckDamagedCopies("tagged.m4a", Format::Mp4); }

TEST_F(DamagedFiles, Flac) {
    CheckDamagedCopies("tagged.flac", Format::Flac);
    // This one is FLAC inside Ogg pages, so it needs the Ogg treatment, with page checksums
    // recomputed, rather than the walk over native FLAC blocks.
    CheckDamagedCopies("stereo.oga", Format::Ogg);
}

// Each valid file, and a few damaged copies of it, named as every other format.
TEST_F(DamagedFiles, SwappedExtensions) {
    const Source sources[] = {{"tagged.ogg", Format::Ogg, ".ogg"},
                              {"tagged.mp3", Format::Mp3, ".mp3"},
                              {"stereo.aac", Format::Aac, ".aac"},
                              {"tagged.m4a", Format::Mp4, ".m4a"},
                              {"tagged.flac", Format::Flac, ".flac"},
                              {"tagged.opus", Format::Opus, ".opus"}};
    std::vector<std::string> failures;
    for (const Source& s : sources) {
        const auto valid = adec_test::ReadFile(dir_->File(s.name));
        const auto damaged = adec_robust::Damage(s.format, valid);
        // An MP4 source still runs as .mp4, since only its own .m4a is skipped, and .wav belongs
        // to none of the sources, so all six are tried under it.
        for (const char* extension : {".ogg", ".mp3", ".aac", ".m4a", ".mp4", ".wav", ".flac", ".opus"}) {
            if (s.extension == extension) continue;
            Check(s.name + "-as", valid, extension, failures);
            // Every ninth copy keeps the run short: 100 copies give 12 for each extension. Index 0
            // is truncate-0, the empty file. The choice goes by position, so a change in the order
            // or number of copies in Damage selects different ones.
            for (size_t i = 0; i < damaged.size(); i += 9) Check(s.name + "-" + damaged[i].name + "-as", damaged[i].bytes, extension, failures);
        }
    }
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// The generator reaches the length fields it is meant to damage.
TEST(DamageGenerator, FindsTheLengthFieldsOfEachFormat) {
    // If no fields were found, HugeLengths would add nothing and the tests above could pass
    // without trying a single bad length, so the names are checked here directly.
    TempDir dir;
    adec_test::SynthWav(dir.File("a.wav"), 0.3, 8000, 1);
    adec_test::EncodeOgg(dir.File("a.wav"), dir.File("a.ogg"), 0);
    const auto fields = adec_robust::LengthFields(Format::Ogg, adec_test::ReadFile(dir.File("a.ogg")));
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(f.what);
    for (const char* want : {"ogg-rate", "ogg-vendor-length", "ogg-comment-count", "ogg-last-granule-low"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    }
    auto damaged = adec_robust::Damage(Format::Ogg, adec_test::ReadFile(dir.File("a.ogg")));
    // Bit flips alone give 80 copies for Ogg, 40 with the old checksums and 40 with new ones; the
    // other makers must supply the rest.
    EXPECT_GT(damaged.size(), 100u);
}

}  // namespace
