// The record of Opus files against opusinfo and mutagen, and tags written by mutagen read back.
#include <gtest/gtest.h>

#include <cstring>

#include "adec.h"
#include "opus_fixtures.h"
#include "support/test_support.h"

namespace {

using opus_test::Get;

TMetaData Record(const std::string& path) {
    CAdec dec;
    TMetaData meta{};
    EXPECT_TRUE(dec.Open(path.c_str())) << path;
    dec.FillMetaData(&meta);
    return meta;
}

// The bytes of the pages up to the one on which the second packet (the comment header) ends.
size_t HeaderPageBytes(const std::string& path) {
    size_t packets = 0;
    for (const auto& page : opus_test::ReadPages(adec_test::ReadFile(path))) {
        for (uint8_t v : page.segments) packets += v < 255;
        if (packets >= 2) return page.offset + 27 + page.segments.size() + page.body.size();
    }
    return 0;
}

double Seconds(const std::string& playbackLength) {  // opusinfo's "0m:07.299s"
    int minutes = 0;
    double seconds = 0;
    EXPECT_EQ(std::sscanf(playbackLength.c_str(), "%dm:%lfs", &minutes, &seconds), 2) << playbackLength;
    return minutes * 60 + seconds;
}

class OpusRecord : public ::testing::TestWithParam<std::string> {};

TEST_P(OpusRecord, FormatFieldsAgreeWithOpusinfoAndMutagen) {
    const auto& f = Get(GetParam());
    const TMetaData m = Record(f.path);
    EXPECT_EQ(m.CodecType, ADEC_CODEC_OPUS);
    EXPECT_STREQ(m.FormatName, "Opus");
    EXPECT_EQ(m.SampleRate, 48000);  // whatever input rate the header names
    EXPECT_EQ(m.BitsPerSample, 16);
    EXPECT_EQ(m.BitrateMode, ADEC_BITRATE_UNKNOWN);
    EXPECT_EQ(m.FileSize, static_cast<int32_t>(adec_test::ReadFile(f.path).size()));
    EXPECT_EQ(m.Channels, std::stoi(opus_test::Opusinfo(f.path, "Channels")));
    const double seconds = Seconds(opus_test::Opusinfo(f.path, "Playback length"));
    EXPECT_EQ(m.Duration, static_cast<int>(seconds));
    const std::string length = opus_test::Mutagen(
        "from mutagen.oggopus import OggOpus\nf = OggOpus('" + f.path + "')\nprint(int(f.info.length), f.info.channels)\n");
    EXPECT_EQ(length, std::to_string(m.Duration) + " " + std::to_string(m.Channels) + "\n");
    // opusinfo's average counts every page; the record's counts the audio pages alone
    const double total = std::stod(opus_test::Opusinfo(f.path, "Total data length"));
    const double audioKbps = (total - double(HeaderPageBytes(f.path))) * 8 / seconds / 1000;
    EXPECT_NEAR(m.Bitrate, audioKbps, 1.0);
    EXPECT_LE(m.Bitrate, std::stod(opus_test::Opusinfo(f.path, "Average bitrate")));
}

INSTANTIATE_TEST_SUITE_P(Files, OpusRecord, ::testing::Values("stereo", "mono", "surround", "ffmpeg", "picture"));

TEST(OpusRecordTags, ReadsTheVorbisCommentFields) {
    const TMetaData m = Record(Get("stereo").path);
    EXPECT_STREQ(m.Title, "Tones");
    EXPECT_STREQ(m.Artist, "adec");
    EXPECT_STREQ(m.Album, "Samples");
    EXPECT_STREQ(m.Genre, "Synthesized");
    EXPECT_EQ(m.Year, 2005);  // "2005-03-01"
    EXPECT_EQ(m.Track, 7);    // "7/12"
    EXPECT_STREQ(m.FileName, "stereo.opus");
    // the cover picture's comment header spans pages: the tags are read all the same
    const TMetaData p = Record(Get("picture").path);
    EXPECT_STREQ(p.Title, "Tones");
    EXPECT_EQ(p.Year, 0);
}

TEST(OpusRecordTags, TagsWrittenByMutagenReadBack) {
    const std::string path = opus_test::CopyOf("mono", "mutagen-tags");
    const std::string longTitle(40, 'x');
    const std::string out = opus_test::Mutagen(
        "from mutagen.oggopus import OggOpus\nf = OggOpus('" + path + "')\n"
        "f['title'] = ['T\u00edtulo " + longTitle + longTitle + longTitle.substr(0, 38) + "\u00e9']\n"
        "f['ARTIST'] = ['Someone']\n"
        "f['album'] = ['An Album']\nf['genre'] = ['Rock']\nf['date'] = ['1999-12-31']\n"
        "f['tracknumber'] = ['3/9']\nf['composer'] = ['Bach']\nf.save()\nprint('ok')\n");
    ASSERT_EQ(out, "ok\n");
    const TMetaData m = Record(path);
    // 127 bytes at most, never half a character: the two-byte "é" would end at byte 128
    EXPECT_EQ(std::string(m.Title), "T\u00edtulo " + longTitle + longTitle + longTitle.substr(0, 38));
    EXPECT_STREQ(m.Artist, "Someone");
    EXPECT_STREQ(m.Album, "An Album");
    EXPECT_STREQ(m.Genre, "Rock");
    EXPECT_EQ(m.Year, 1999);
    EXPECT_EQ(m.Track, 3);
    EXPECT_STREQ(m.Composer, "Bach");
}

}  // namespace
