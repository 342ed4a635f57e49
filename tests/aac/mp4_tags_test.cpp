// MP4 tag updates: the seven items read back by mutagen and ffprobe, the file's other
// items and its audio kept, failures leaving the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "aac/aac_branch.h"
#include "aac/mp4_reader.h"
#include "aac_fixtures.h"
#include "support/test_support.h"

namespace {

using aac_test::Fixture;
using aac_test::Scratch;

// Builds a tag record for UpdateTag. The memset leaves every field not set here at zero, and an
// empty string or a year of 0 stands for an unknown value. strcpy does no bounds check, so callers
// must pass strings that fit their fields.
TMetaData Record(const char* title, const char* artist, const char* album, const char* genre, int year,
                 const char* composer, uint8_t track) {
    TMetaData m;
    std::memset(&m, 0, sizeof m);
    std::strcpy(m.Title, title);
    std::strcpy(m.Artist, artist);
    std::strcpy(m.Album, album);
    std::strcpy(m.Genre, genre);
    std::strcpy(m.Composer, composer);
    m.Year = year;
    m.Track = track;
    return m;
}

// Every sample of the AAC track, as our reader finds it through the sample tables.
std::vector<std::vector<uint8_t>> Samples(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    adec::aac::Mp4Reader reader;
    std::vector<std::vector<uint8_t>> out;
    // A file that cannot be opened gives an empty list, so a caller should check the size before
    // it compares two results.
    if (f == nullptr) return out;
    if (reader.Open(f) && reader.TotalTracks() > 0) {
        std::vector<uint8_t> s;
        // The loop ends at the first sample that cannot be read, which shows up as a shorter list.
        // The buffer s is reused from sample to sample, and push_back stores a copy of it.
        for (uint32_t i = 0; i < reader.NumSamples(0) && reader.ReadSample(0, i, s, 1 << 20); ++i) out.push_back(s);
    }
    std::fclose(f);
    return out;
}

// A copy of a fixture with a cover image, a comment and a disc number (mutagen), moov first or last.
std::string Decorated(bool moovFirst) {
    // The two variants get separate names, so one does not overwrite the other.
    const std::string path = Scratch(moovFirst ? "first.m4a" : "last.m4a");
    // With -c copy ffmpeg rewraps the audio without encoding it again. The faststart flag moves
    // moov ahead of the audio data, and without it ffmpeg leaves moov at the end.
    const std::string cmd = "ffmpeg -v error -y -i " + adec_test::Quote(Fixture("stereo48.m4a")) + " -c copy " +
                            (moovFirst ? "-movflags +faststart " : "") + adec_test::Quote(path);
    EXPECT_EQ(adec_test::Run(cmd), 0);
    // The doubled backslashes reach Python as single ones, so Python itself resolves \x89 and
    // \xa9. The cover is 4 + 256 * 40 = 10244 bytes, a size the update test looks for again. The
    // old title and track 1 are there to be replaced, while the track total 11, the comment and
    // the disc number must survive.
    const std::string out = aac_test::Mutagen(
        "from mutagen.mp4 import MP4, MP4Cover\n"
        "f = MP4('" + path + "')\n"
        "f['covr'] = [MP4Cover(b'\\x89PNG' + bytes(range(256)) * 40, imageformat=MP4Cover.FORMAT_PNG)]\n"
        "f['\\xa9cmt'] = ['a comment']\n"
        "f['disk'] = [(2, 3)]\n"
        "f['\\xa9nam'] = ['old title']\n"
        "f['trkn'] = [(1, 11)]\n"
        "f.save()\n"
        "print('ok')\n");
    // The script prints this after the save, so a Python error on the way shows up here as
    // different output.
    EXPECT_EQ(out, "ok\n");
    return path;
}

TEST(Mp4Tags, UpdateWritesTheSevenItemsAndKeepsEverythingElse) {
    // Both layouts matter: with moov in front, a growing tag can push the audio along, and the
    // chunk offsets must then follow it. With moov at the end the audio stays where it is.
    for (bool moovFirst : {true, false}) {
        SCOPED_TRACE(moovFirst);
        const std::string path = Decorated(moovFirst);
        const auto before = Samples(path);
        // Without this check, two failed reads would compare as equal empty lists below.
        ASSERT_GT(before.size(), 100u);
        const TMetaData m = Record("Nëw title", "Ärtist", "Album", "Jazz", 2007, "Cömposer", 7);
        ASSERT_TRUE(adec::aac::UpdateTag(path.c_str(), &m));
        // Samples finds the audio through the sample tables, so stale chunk offsets would give
        // different bytes here even if the audio itself was intact.
        EXPECT_EQ(Samples(path), before);

        const std::string out = aac_test::Mutagen(
            "from mutagen.mp4 import MP4\n"
            "f = MP4('" + path + "')\n"
            "for k in ['\\xa9nam', '\\xa9ART', '\\xa9alb', '\\xa9gen', '\\xa9day', '\\xa9wrt', 'trkn', 'disk', "
            "'\\xa9cmt']:\n"
            "    print(k[-3:], f.get(k))\n"
            "print('covr', len(f['covr'][0]))\n");
        // The track pair is merged: 7 comes from the record, and 11 is the total already in the
        // file, for which the record has no value.
        EXPECT_EQ(out,
                  "nam ['Nëw title']\nART ['Ärtist']\nalb ['Album']\ngen ['Jazz']\nday ['2007']\n"
                  "wrt ['Cömposer']\nrkn [(7, 11)]\nisk [(2, 3)]\ncmt ['a comment']\ncovr 10244\n");
        // ffprobe is a second reader independent of mutagen. With nw=1 it leaves out the section
        // wrappers and prints plain TAG:key=value lines.
        const std::string probe = adec_test::RunCapture(
            "ffprobe -v error -show_entries format_tags=title,artist,album,genre,date,composer,track -of "
            "default=nw=1 " +
            adec_test::Quote(path));
        for (const char* line : {"TAG:title=Nëw title", "TAG:artist=Ärtist", "TAG:album=Album", "TAG:genre=Jazz",
                                 "TAG:date=2007", "TAG:composer=Cömposer", "TAG:track=7/11"}) {
            EXPECT_NE(probe.find(line), std::string::npos) << line << "\n" << probe;
        }
        // And our own reading of the result.
        TMetaData back;
        adec::aac::FillMetaData(path.c_str(), &back);
        EXPECT_STREQ(back.Title, "Nëw title");
        EXPECT_EQ(back.Track, 7);
        EXPECT_EQ(back.Year, 2007);
        EXPECT_STREQ(back.Composer, "Cömposer");
    }
}

TEST(Mp4Tags, UnknownValuesRemoveTheirItems) {
    const std::string path = Scratch("empty.m4a");
    adec_test::WriteFile(path, adec_test::ReadFile(Fixture("tagged.m4a")));
    // Everything but the title and the track is unknown here. Track 200 is above 127, so code that
    // took the byte as signed would write -56.
    const TMetaData m = Record("Only title", "", "", "", 0, "", 200);
    ASSERT_TRUE(adec::aac::UpdateTag(path.c_str(), &m));
    const std::string out = aac_test::Mutagen(
        "from mutagen.mp4 import MP4\n"
        "f = MP4('" + path + "')\n"
        "print(sorted(k for k in f.keys() if k != '\\xa9too'), f['trkn'])\n");
    // The script leaves out the encoder item, which the record does not cover. The total 14 comes
    // from the fixture and outlives the new track number.
    EXPECT_EQ(out, "['trkn', '©nam'] [(200, 14)]\n");
}

TEST(Mp4Tags, FailedUpdatesLeaveTheFileAsItWas) {
    // The files hold raw AAC under an .m4a name. The same stereo48.aac content is accepted under
    // an .aac name in the ID3 test below, so it is the mismatch of name and content that is
    // refused here.
    const TMetaData m = Record("t", "a", "b", "Jazz", 2000, "c", 1);
    for (const char* name : {"stereo48.aac", "mono44.aac"}) {
        const std::string path = Scratch("notmp4.m4a");
        adec_test::WriteFile(path, adec_test::ReadFile(Fixture(name)));
        const std::vector<uint8_t> before = adec_test::ReadFile(path);
        EXPECT_FALSE(adec::aac::UpdateTag(path.c_str(), &m));
        EXPECT_EQ(adec_test::ReadFile(path), before);
    }
    // With no file at that path, the update must report failure as well.
    EXPECT_FALSE(adec::aac::UpdateTag(Scratch("missing.m4a").c_str(), &m));
}

// A box claiming more bytes than its parent holds (here ilst, 2 GB inside a small meta) keeps
// TagLib away from the file: a 32-bit TagLib's bounds check wraps round on it and reads 2 GB.
TEST(Mp4Tags, ABoxPastItsParentKeepsTagLibAway) {
    std::vector<uint8_t> bytes = adec_test::ReadFile(Fixture("tagged.m4a"));
    const std::string ilst = "ilst";
    const auto at = std::search(bytes.begin(), bytes.end(), ilst.begin(), ilst.end());
    ASSERT_NE(at, bytes.end());
    // In an MP4 box the four bytes before the type hold its size, so the size field of ilst starts
    // 4 bytes ahead of the name just found.
    const size_t size = static_cast<size_t>(at - bytes.begin()) - 4;
    // The size is stored high byte first, so 7F FF FF FF reads as 2,147,483,647, the largest value
    // of a signed 32-bit number.
    bytes[size] = 0x7F;
    std::memset(&bytes[size + 1], 0xFF, 3);
    const std::string path = Scratch("ilst_past_meta.m4a");
    adec_test::WriteFile(path, bytes);

    TMetaData read;
    // The record starts zeroed, so an empty title afterwards means that no tag was copied, and a
    // sample rate above zero must come from the call.
    std::memset(&read, 0, sizeof read);
    adec::aac::FillMetaData(path.c_str(), &read);
    EXPECT_STREQ(read.Title, "");
    EXPECT_GT(read.SampleRate, 0);  // the audio track is still there

    const TMetaData m = Record("t", "a", "b", "Jazz", 2000, "c", 1);
    EXPECT_FALSE(adec::aac::UpdateTag(path.c_str(), &m));
    // The comparison is with the altered bytes, since a refused update must not repair the file
    // either.
    EXPECT_EQ(adec_test::ReadFile(path), bytes);
}

TEST(Mp4Tags, RawAacFilesGetId3Tags) {
    const std::string path = Scratch("tagme.aac");
    adec_test::WriteFile(path, adec_test::ReadFile(Fixture("stereo48.aac")));
    const TMetaData m = Record("Títle", "Artist", "Album", "Jazz", 2007, "Comp", 200);
    ASSERT_TRUE(adec::aac::UpdateTag(path.c_str(), &m));
    // An ID3v1 tag is the last 128 bytes of a file and starts with TAG. In its 1.1 form the byte
    // before the last holds the track number, so d[-2] must be 200. The ID3 object shows the ID3v2
    // tag, expected as version 2.3.
    const std::string out = aac_test::Mutagen(
        "from mutagen.id3 import ID3\n"
        "from mutagen.id3 import ID3v1SaveOptions\n"
        "t = ID3('" + path + "')\n"
        "print(t.version, t['TIT2'].text[0], t['TRCK'].text[0], t['TCOM'].text[0], t['TCON'].text[0])\n"
        "d = open('" + path + "', 'rb').read()\n"
        "print(d[-128:-125], d[-2])\n");
    EXPECT_EQ(out, "(2, 3, 0) Títle 200 Comp Jazz\nb'TAG' 200\n");
    // The audio still decodes as before.
    const std::string a = Scratch("a.wav"), b = Scratch("b.wav");
    // The tagged copy now carries ID3 data at both ends, which the decoder must pass over for the
    // two WAV files to come out the same.
    adec::aac::DecodeToFile(Fixture("stereo48.aac").c_str(), a.c_str());
    adec::aac::DecodeToFile(path.c_str(), b.c_str());
    EXPECT_EQ(adec_test::ReadFile(a), adec_test::ReadFile(b));
}

}  // namespace
