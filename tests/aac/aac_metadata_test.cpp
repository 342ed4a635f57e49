// The AAC branch's metadata record for raw and MP4 files, checked against ffprobe,
// the true stream length and tags written by ffmpeg and mutagen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "aac/aac_branch.h"
#include "aac_fixtures.h"
#include "support/test_support.h"

namespace {

using aac_test::Fixture;
using aac_test::Scratch;

// Compares metadata records, field by field, with values obtained independently of the reader.
// Each test passes a path to Fill, which zeroes the record before the call, so a field that
// FillMetaData leaves alone reads as 0 or as an empty string. Tests that need other tags or
// another file name write a Scratch copy first, because fixtures are shared by the whole run.
// Where mutagen edits the copy, its script prints ok as its last step, and the test asserts that
// text before it calls Fill.
TMetaData Fill(const std::string& path) {
    TMetaData meta;
    std::memset(&meta, 0, sizeof meta);
    adec::aac::FillMetaData(path.c_str(), &meta);
    return meta;
}

TEST(AacMetaData, Mp4FormatFieldsAndDuration) {
    struct Case {
        const char* name;
        int channels, rate;
    };
    for (Case c : {Case{"stereo48.m4a", 2, 48000}, Case{"mono44.m4a", 1, 44100}, Case{"surround48.m4a", 6, 48000},
                   Case{"stereo22.m4a", 2, 22050}, Case{"long48.m4a", 2, 48000}}) {
        SCOPED_TRACE(c.name);
        const std::string& path = Fixture(c.name);
        const TMetaData m = Fill(path);
        EXPECT_STREQ(m.FilePath, path.c_str());
        // The expected name is all that follows the last slash. A path without a slash would also
        // work, since npos + 1 wraps to 0 and the whole path is taken.
        EXPECT_STREQ(m.FileName, path.substr(path.rfind('/') + 1).c_str());
        EXPECT_STREQ(m.FormatName, "AAC");
        EXPECT_EQ(m.Channels, c.channels);
        EXPECT_EQ(m.SampleRate, c.rate);
        EXPECT_EQ(m.BitsPerSample, 16);
        EXPECT_EQ(m.FileSize, static_cast<int32_t>(adec_test::ReadFile(path).size()));
        EXPECT_NEAR(m.Duration, aac_test::FfprobeDuration(path), 1.0);
        // About 48 per channel is expected, with a quarter of that plus 8 as tolerance: mono 48 ±
        // 20, stereo 96 ± 32, six channels 288 ± 80.
        EXPECT_NEAR(m.Bitrate, 48 * c.channels, 48 * c.channels / 4 + 8);
        EXPECT_TRUE(m.BitrateMode == 1 || m.BitrateMode == 3);
    }
}

TEST(AacMetaData, RawProbeEstimatesTheTrueLength) {
    struct Case {
        const char* name;
        int channels, rate;
    };
    for (Case c : {Case{"stereo48.aac", 2, 48000}, Case{"mono44.aac", 1, 44100}, Case{"surround48.aac", 6, 48000},
                   Case{"stereo22.aac", 2, 22050}, Case{"long48.aac", 2, 48000}}) {
        SCOPED_TRACE(c.name);
        const std::string& path = Fixture(c.name);
        const TMetaData m = Fill(path);
        EXPECT_EQ(m.Channels, c.channels);
        EXPECT_EQ(m.SampleRate, c.rate);
        EXPECT_EQ(m.BitrateMode, 3);  // ffmpeg marks every frame variable
        EXPECT_EQ(m.BitsPerSample, 16);
        EXPECT_GT(m.Bitrate, 0);
        // An AAC frame carries 1024 samples per channel, so 469 frames at 48000 Hz last about
        // 10.005 seconds. The frame count gives the length without relying on a bitrate estimate.
        const double trueSeconds = aac_test::FfprobeFrames(path) * 1024.0 / c.rate;
        // The probe truncates to whole seconds: within a few per cent, plus that second.
        EXPECT_NEAR(m.Duration, trueSeconds, trueSeconds * 0.05 + 1.0);
    }
}

TEST(AacMetaData, Mp4ItemsWrittenByFfmpegAndMutagenReadAsWritten) {
    const TMetaData m = Fill(Fixture("tagged.m4a"));
    EXPECT_STREQ(m.Title, "Títle ☃");
    EXPECT_STREQ(m.Artist, "Ärtist");
    EXPECT_STREQ(m.Album, "Album");
    EXPECT_STREQ(m.Genre, "Jazz");
    EXPECT_STREQ(m.Composer, "Cömposer");
    EXPECT_EQ(m.Year, 1999);
    EXPECT_EQ(m.Track, 12);

    const std::string path = Scratch("mutagen.m4a");
    // Mutagen saves into the file it opened, so it gets a copy and the shared fixture keeps its
    // own tags.
    adec_test::WriteFile(path, adec_test::ReadFile(Fixture("stereo48.m4a")));
    const std::string out = aac_test::Mutagen(
        "from mutagen.mp4 import MP4\n"
        "f = MP4('" + path + "')\n"
        "f['\\xa9nam'] = ['Ünïcode títle ' + 'x' * 200]\n"
        "f['\\xa9ART'] = ['Someone']\n"
        "f['\\xa9wrt'] = ['Writer']\n"
        "f['\\xa9gen'] = ['Rock']\n"
        "f['\\xa9day'] = ['2011-04-05']\n"
        "f['trkn'] = [(300, 400)]\n"
        "f.save()\n"
        "print('ok')\n");
    ASSERT_EQ(out, "ok\n");
    const TMetaData t = Fill(path);
    // A search that may only match at position 0 is a test for a prefix.
    EXPECT_EQ(std::string(t.Title).rfind("Ünïcode títle xxx", 0), 0u);
    // The title written is 217 bytes: 14 characters, three of them two bytes long in UTF-8, then
    // 200 times x. The record keeps 127 bytes before the terminating zero, so the cut falls after
    // the 110th x and splits no character.
    EXPECT_EQ(std::strlen(t.Title), 127u);
    EXPECT_STREQ(t.Artist, "Someone");
    EXPECT_STREQ(t.Composer, "Writer");
    EXPECT_STREQ(t.Genre, "Rock");
    EXPECT_EQ(t.Year, 2011);
    // Only the low eight bits of the track number survive, so 300 reads as 44.
    EXPECT_EQ(t.Track, 300 & 0xFF);
}

TEST(AacMetaData, AdtsInsideAnM4aNameGetsNoAudioFields) {
    const std::string path = Scratch("raw.m4a");
    adec_test::WriteFile(path, adec_test::ReadFile(Fixture("stereo48.aac")));
    const TMetaData m = Fill(path);
    EXPECT_STREQ(m.FormatName, "AAC");
    // The OR of the five fields is 0 only if each of them is 0, so one check covers them all.
    EXPECT_EQ(m.SampleRate | m.Bitrate | m.Channels | m.BitsPerSample | m.Duration, 0);
}

TEST(AacMetaData, Id3TagsOfRawFilesAndTheirPrecedence) {
    const std::string path = Scratch("id3.aac");
    adec_test::WriteFile(path, adec_test::ReadFile(Fixture("stereo48.aac")));
    const std::string out = aac_test::Mutagen(
        "from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TYER, TRCK, TCOM\n"
        "t = ID3()\n"
        "t.add(TIT2(encoding=1, text='Tïtle'))\n"
        "t.add(TPE1(encoding=0, text='Artist'))\n"
        "t.add(TALB(encoding=3, text='Album ☃'))\n"
        "t.add(TCON(encoding=0, text='Blues'))\n"
        "t.add(TYER(encoding=0, text='2003'))\n"
        "t.add(TRCK(encoding=0, text='4/9'))\n"
        "t.add(TCOM(encoding=0, text='Comp'))\n"
        "t.save('" + path + "', v2_version=3)\n"
        "print('ok')\n");
    ASSERT_EQ(out, "ok\n");
    const TMetaData m = Fill(path);
    EXPECT_STREQ(m.Title, "Tïtle");
    EXPECT_STREQ(m.Artist, "Artist");
    EXPECT_STREQ(m.Album, "Album ☃");
    EXPECT_STREQ(m.Genre, "Blues");
    EXPECT_STREQ(m.Composer, "Comp");
    EXPECT_EQ(m.Year, 2003);
    // The track text is 4/9; the number before the slash is kept and the total is dropped.
    EXPECT_EQ(m.Track, 4);
    // The audio fields come from the stream after the tag.
    const TMetaData plain = Fill(Fixture("stereo48.aac"));
    EXPECT_EQ(m.SampleRate, plain.SampleRate);
    EXPECT_EQ(m.Channels, plain.Channels);
    // The tag makes this file longer than the fixture, so an equal bitrate shows that the tag's
    // bytes were not counted as audio.
    EXPECT_EQ(m.Bitrate, plain.Bitrate);
}

}  // namespace
