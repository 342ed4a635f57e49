// The adec program as a new user runs it: every verb on files of every format, output parsed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/cli_support.h"
#include "support/test_support.h"

namespace {

using adec_cli_test::Json;
using adec_cli_test::ParseJson;
using adec_cli_test::ParseLines;
using adec_cli_test::RunAdec;
using adec_test::Quote;

// The suite's tests share one temporary folder, reached through dir_, with one four-second music
// file per format. Making the files is left to the suite set-up, so each is encoded once and not
// once per test. The tests only read the music files and write their own results beside them under
// names that differ from test to test, so they can run in any order. A test that needs to change a
// file should work on a copy, as OutputIsValidUtf8 does.
class AdecProgram : public ::testing::Test {
protected:
    // The folder must exist before the loop, because Music() goes through dir_ to build each path.
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir();
        for (const auto& f : adec_cli_test::Formats()) adec_cli_test::MakeMusic(f, Music(f), 4.0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Music(const std::string& format) { return dir_->File("music." + format); }
    static std::string File(const std::string& name) { return dir_->File(name); }

    // Channels, rate and sample count of a WAV file, as soxi reads them.
    static std::string Soxi(const std::string& wav) {
        // The three commands print one number per line, so a caller can read channels, rate and
        // samples from the text with >> in that order. One second of mono at 44100 Hz gives
        // "1\n44100\n44100\n".
        return adec_test::RunCapture("soxi -c " + Quote(wav) + "; soxi -r " + Quote(wav) + "; soxi -s " + Quote(wav));
    }

    static adec_test::TempDir* dir_;
};

adec_test::TempDir* AdecProgram::dir_ = nullptr;

TEST_F(AdecProgram, InfoPrintsTheRecordOfEveryFormat) {
    for (const auto& f : adec_cli_test::Formats()) {
        SCOPED_TRACE(f);
        const auto run = RunAdec("info " + Quote(Music(f)));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto lines = ParseLines(run.out);
        ASSERT_EQ(lines.size(), 1u);
        const Json& m = lines[0];
        EXPECT_EQ(m["FilePath"].text, Music(f));
        EXPECT_EQ(m["FileName"].text, "music." + f);
        EXPECT_EQ(m["SampleRate"].Int(), 44100);
        EXPECT_EQ(m["Channels"].Int(), 2);
        EXPECT_EQ(m["BitsPerSample"].Int(), 16);
        EXPECT_NEAR(m["Duration"].Int(), 4, 1);
        EXPECT_GT(m["Bitrate"].Int(), 0);
        EXPECT_FALSE(m["FormatName"].text.empty());
        // Tags are expected of every format but aac. The title carries the format's name, so a
        // record taken from the wrong file would show here.
        if (f != "aac") {
            EXPECT_EQ(m["Title"].text, "Title " + f);
            EXPECT_EQ(m["Artist"].text, "Artist");
            EXPECT_EQ(m["Year"].Int(), 2021);
            EXPECT_EQ(m["Track"].Int(), 3);
        }
    }
}

TEST_F(AdecProgram, PrettyOutputHoldsTheSameValues) {
    const std::string path = Music("ogg");
    const auto compact = RunAdec("info " + Quote(path));
    const auto pretty = RunAdec("info --pretty " + Quote(path));
    ASSERT_EQ(pretty.status, 0);
    EXPECT_GT(std::count(pretty.out.begin(), pretty.out.end(), '\n'), 10);
    const Json a = ParseLines(compact.out).at(0), b = ParseJson(pretty.out);
    // The loop below looks up only the keys of the compact record, so the equal member counts are
    // what rules out extra keys in the pretty one.
    ASSERT_EQ(a.members.size(), b.members.size());
    for (const auto& [key, value] : a.members) {
        EXPECT_EQ(value.text, b[key].text) << key;
        EXPECT_EQ(value.number, b[key].number) << key;
    }
}

TEST_F(AdecProgram, VersionAndHelp) {
    const auto version = RunAdec("--version");
    EXPECT_EQ(version.status, 0);
    // MatchesRegex must match the whole output, so any text before the name or after the version's
    // newline fails the test.
    EXPECT_THAT(version.out, ::testing::MatchesRegex("adec [0-9]+\\.[0-9]+\\.[0-9]+\n"));
    const auto help = RunAdec("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* verb : {"info", "index", "decode", "wave", "tag"}) EXPECT_NE(help.out.find(std::string("adec ") + verb), std::string::npos);
    EXPECT_EQ(RunAdec("decode --help").status, 0);
}

// Every index result says what produced it: library version, parameters, the stretch decoded.
TEST_F(AdecProgram, IndexCarriesWhatProducedTheCodes) {
    const std::string version = RunAdec("--version").out;
    for (const auto& f : adec_cli_test::Formats()) {
        SCOPED_TRACE(f);
        // The four values are AnalysisMs, WindowMs, FrameMs and CodeSpanMs, in that order. An
        // analysis length of 3000 ms fits into the four-second file, where the default of 45000 ms
        // does not, as the short case at the end shows.
        const auto run = RunAdec("index --params 3000,0,100,15000 " + Quote(Music(f)));
        ASSERT_EQ(run.status, 0) << run.err;
        const Json r = ParseJson(run.out);
        // The version verb prints "adec ", the number and a newline, so the same line is rebuilt
        // around the bare number of the record.
        EXPECT_EQ("adec " + r["LibraryVersion"].text + "\n", version);
        EXPECT_EQ(r["Params"]["AnalysisMs"].Int(), 3000);
        EXPECT_EQ(r["Params"]["WindowMs"].Int(), 0);
        EXPECT_EQ(r["Params"]["FrameMs"].Int(), 100);
        EXPECT_EQ(r["Params"]["CodeSpanMs"].Int(), 15000);
        EXPECT_EQ(r["Stretch"]["FirstSecond"].Int(), 1);
        EXPECT_EQ(r["Stretch"]["Seconds"].Int(), 3);
        EXPECT_EQ(r["Stretch"]["SampleRate"].Int(), 44100);
        EXPECT_EQ(r["Stretch"]["AnalysisRate"].Int(), 22050);
        EXPECT_GT(r["FrameCount"].Int(), 0);
        EXPECT_EQ(r["Band1Values"].items.size(), static_cast<size_t>(r["FrameCount"].Int()));
        EXPECT_EQ(r["Band2Values"].items.size(), static_cast<size_t>(r["FrameCount"].Int()));
        EXPECT_EQ(r["FeatureCodes"].kind, Json::Array);
    }
    // Too short for five windows: the record and the indexer's result code, exit status 1.
    const auto short_ = RunAdec("index " + Quote(Music("ogg")));
    EXPECT_EQ(short_.status, 1);
    const Json e = ParseJson(short_.out);
    EXPECT_EQ(e["result"].Int(), 13);
    EXPECT_EQ(e["Params"]["AnalysisMs"].Int(), 45000);
    // Stretch tells what was really decoded: the four seconds the file has, not the 45 that were
    // asked for.
    EXPECT_EQ(e["Stretch"]["Seconds"].Int(), 4);
}

TEST_F(AdecProgram, DecodeWholeMonoAndStretch) {
    for (const auto& f : adec_cli_test::Formats()) {
        SCOPED_TRACE(f);
        const std::string whole = File("whole-" + f + ".wav"), mono = File("mono-" + f + ".wav"),
                          part = File("part-" + f + ".wav");
        ASSERT_EQ(RunAdec("decode " + Quote(Music(f)) + " " + Quote(whole)).status, 0);
        ASSERT_EQ(RunAdec("decode --mono " + Quote(Music(f)) + " " + Quote(mono)).status, 0);
        // Here the options follow the file names, while StretchMatchesTheWholeDecode puts them
        // first, so both orders are covered. Without --mono the stretch is still expected to have
        // one channel.
        const auto stretch = RunAdec("decode " + Quote(Music(f)) + " " + Quote(part) + " --start 2 --length 1");
        ASSERT_EQ(stretch.status, 0) << stretch.err;
        std::istringstream w(Soxi(whole)), m(Soxi(mono)), p(Soxi(part));
        int channels, rate;
        long samples;
        w >> channels >> rate >> samples;
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(rate, 44100);
        // Lossy encoders may pad or trim the ends, so a tenth of a second either way is allowed:
        // 176400 samples, give or take 4410.
        EXPECT_NEAR(samples, 4 * 44100, 44100 / 10);
        m >> channels >> rate >> samples;
        EXPECT_EQ(channels, 1);
        EXPECT_NEAR(samples, 4 * 44100, 44100 / 10);
        p >> channels >> rate >> samples;
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(rate, 44100);
        // The second asked for lies wholly inside the file, so padding at its ends cannot change
        // the count and it must be exact.
        EXPECT_EQ(samples, 44100);
    }
}

// The stretch from second 2 is the second second of the one-channel whole decode, sample for sample.
TEST_F(AdecProgram, StretchMatchesTheWholeDecode) {
    const std::string mono = File("cmp-mono.wav"), part = File("cmp-part.wav");
    ASSERT_EQ(RunAdec("decode --mono " + Quote(Music("ogg")) + " " + Quote(mono)).status, 0);
    ASSERT_EQ(RunAdec("decode --start 2 --length 1 " + Quote(Music("ogg")) + " " + Quote(part)).status, 0);
    const auto a = adec_test::ReadFile(mono), b = adec_test::ReadFile(part);
    // A 44-byte header and 44100 samples of two bytes make 88244 bytes.
    ASSERT_EQ(b.size(), 44u + 2 * 44100);
    // This has to be an ASSERT: the comparison below reads the whole decode up to byte 44 +
    // 176400, and a shorter file would take it past the end of the buffer.
    ASSERT_GE(a.size(), 44u + 2 * 2 * 44100);
    // Seconds count from 1, so --start 2 skips one second, or 88200 bytes of PCM after the header.
    // Both headers are left out, since their size fields differ.
    EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), a.begin() + 44 + 2 * 44100));
}

// A 5.1 file decodes under the extensible header, whose data chunk lies further on: the check
// of the written file finds it there and the decode succeeds.
TEST_F(AdecProgram, SurroundDecodeUnderTheExtensibleHeaderSucceeds) {
    const std::string m4a = File("surround.m4a"), wav = File("surround.wav");
    ASSERT_EQ(adec_test::Run("ffmpeg -v error -y -f lavfi -i sine=f=440:d=1 -ac 6 -c:a aac -b:a 192k " + Quote(m4a)),
              0);
    const auto run = RunAdec("decode " + Quote(m4a) + " " + Quote(wav));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(adec_test::RunCapture("soxi -c " + Quote(wav)), "6\n");  // sox reads the extensible header
    // soxi -s counts samples per channel, so one second at the 44100 Hz of ffmpeg's sine source
    // should give about 44100 whatever the channel count. The lower bound leaves room for the
    // encoder.
    EXPECT_GT(std::stol(adec_test::RunCapture("soxi -s " + Quote(wav))), 40000);
}

TEST_F(AdecProgram, WaveCountsAndDrawsTheEnvelope) {
    for (const auto& f : adec_cli_test::Formats()) {
        SCOPED_TRACE(f);
        const std::string svg = File("wave-" + f + ".svg");
        const auto run = RunAdec("wave " + Quote(Music(f)) + " --svg " + Quote(svg));
        ASSERT_EQ(run.status, 0) << run.err;
        const Json w = ParseJson(run.out);
        EXPECT_EQ(w["Decimation"].Int(), 2);  // 44100 Hz is above the default limit of 16000 Hz
        EXPECT_EQ(w["KeptRate"].Int(), 22050);
        EXPECT_NEAR(w["Count"].Int(), 4 * 22050, 2205);  // four seconds, every second sample
        EXPECT_GT(w["MinimaCount"].Int(), 100);
        EXPECT_GT(w["MaximaCount"].Int(), 100);
        EXPECT_EQ(w["Svg"].text, svg);
        // Well-formed SVG with one envelope polygon of two points per pixel column.
        const std::string check =
            "import sys, xml.etree.ElementTree as E\n"
            "r = E.parse(sys.argv[1]).getroot()\n"
            "n = '{http://www.w3.org/2000/svg}'\n"
            "assert r.tag == n + 'svg', r.tag\n"
            "p = r.find(n + 'polygon').get('points').split()\n"
            "print(len(p), r.get('width'))\n";
        // A parse error or a failed assert ends the script before its print, so the output then
        // differs from the expected line. With no --width given the picture is 1200 wide, and two
        // points per column make 2400.
        EXPECT_EQ(adec_test::RunCapture(std::string(adec_test::kPython) + " -c " + Quote(check) + " " + Quote(svg)),
                  "2400 1200\n");
    }
    // The limit is inclusive: a rate equal to it is not above it, so every sample is kept.
    const auto full = RunAdec("wave --rate-limit 44100 " + Quote(Music("ogg")));
    ASSERT_EQ(full.status, 0);
    EXPECT_EQ(ParseJson(full.out)["Decimation"].Int(), 1);
}

TEST_F(AdecProgram, FailuresNameTheFileAndSetTheStatus) {
    // noise.ogg exists but holds no audio, while missing.ogg is never created, so both a failed
    // open and a failed parse are covered.
    adec_test::WriteText(File("noise.ogg"), "this is not audio at all");
    for (const std::string name : {"missing.ogg", "noise.ogg"}) {
        const std::string path = File(name);
        for (const std::string& args : std::vector<std::string>{"info " + Quote(path), "wave " + Quote(path),
                                                                "decode " + Quote(path) + " " + Quote(File("x.wav")),
                                                                "tag " + Quote(path) + " --title T"}) {
            SCOPED_TRACE(args);
            const auto run = RunAdec(args);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
        }
        // Besides the message on stderr, info still prints a JSON record for a file it cannot
        // read, so a consumer of its output can tell which file failed.
        const Json e = ParseLines(RunAdec("info " + Quote(path)).out).at(0);
        EXPECT_EQ(e["FilePath"].text, path);
        EXPECT_FALSE(e["error"].text.empty());
    }
}

TEST_F(AdecProgram, CommandLineMistakesAreUsageErrors) {
    const std::string f = Quote(Music("ogg"));
    // The music file itself is good, so status 2 can come only from the command line; a file that
    // fails gives 1. Among the cases, --start 0 is refused because seconds count from 1, year
    // 40000 is past the signed 16-bit limit of 32767, track 300 is past 255, and the last --params
    // has three values instead of four.
    for (const std::string& args : std::vector<std::string>{"", "frobnicate", "info", "info --bogus " + f, "info --jobs 0 " + f,
                                   "info --jobs many " + f, "decode " + f, "decode " + f + " a.wav --length 0",
                                   "decode " + f + " a.wav --start 0 --length 1", "wave", "wave " + f + " --width 3",
                                   "tag " + f, "tag " + f + " --year 40000", "tag " + f + " --track 300",
                                   "index --params 45000,3000,0,15000 " + f, "index --params 1,2,3 " + f}) {
        SCOPED_TRACE(args);
        const auto run = RunAdec(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(run.err.empty());
    }
}

// Text that is not UTF-8 (here a Latin-1 file name) still gives parseable UTF-8 JSON.
TEST_F(AdecProgram, OutputIsValidUtf8) {
    // The byte E9 would open a three-byte UTF-8 sequence, but a dot follows it, so the name is
    // invalid as UTF-8. The expected output has U+FFFD, the bytes EF BF BD, in its place.
    const std::string odd = File("caf\xe9.ogg");
    ASSERT_EQ(adec_test::Run("cp " + Quote(Music("ogg")) + " " + Quote(odd)), 0);
    const auto run = RunAdec("info " + Quote(odd));
    ASSERT_EQ(run.status, 0);
    const std::string check = "import json, sys\nprint(json.loads(sys.stdin.buffer.read().decode('utf-8'))['FileName'])";
    // The quoted 'EOF' keeps the shell from expanding dollar signs or backslashes in the JSON. The
    // closing EOF must stand on a line of its own, which relies on run.out ending in a newline.
    // Invalid UTF-8 makes the strict decode raise, and nothing is printed.
    const std::string out = adec_test::RunCapture(std::string(adec_test::kPython) + " -c " + Quote(check) + " <<'EOF'\n" +
                                                  run.out + "EOF\n");
    EXPECT_EQ(out, "caf\xef\xbf\xbd.ogg\n");
}

}  // namespace
