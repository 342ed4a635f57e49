// Tags written by adec into FLAC files, read back by mutagen and metaflac: the other blocks
// (PICTURE, SEEKTABLE, APPLICATION), other comments and the audio bytes stay as they were,
// and the padding takes up the change so the audio keeps its place when it fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "flac_fixtures.h"

namespace {

using adec_test::Quote;

std::string Py(const std::string& script, const std::string& path) { return adec_test::PythonOutput(script, Quote(path)); }

// Where the audio starts by metaflac's block list.
int64_t AudioStart(const std::string& path) {
    std::istringstream in(adec_test::RunCapture("metaflac --list " + Quote(path) + " | grep '^  length:'"));
    int64_t start = 4, length = 0;
    std::string word;
    while (in >> word >> length) start += 4 + length;
    return start;
}

std::vector<uint8_t> AudioBytes(const std::string& path) {
    const auto file = adec_test::ReadFile(path);
    const auto start = static_cast<size_t>(AudioStart(path));
    return start <= file.size() ? std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(start), file.end())
                                : std::vector<uint8_t>{};
}

// Every block but comments and padding as metaflac lists it (the last-block flag aside, which
// moves to new padding at the end).
std::string OtherBlocks(const std::string& path) {
    return adec_test::RunCapture("metaflac --list --except-block-type=VORBIS_COMMENT,PADDING " + Quote(path) +
                                 " | grep -v '^  is last:'");
}

std::string Comments(const std::string& path) {
    return adec_test::RunCapture("metaflac --export-tags-to=- " + Quote(path));
}

TMetaData NewTags() {
    TMetaData m{};
    std::strcpy(m.Title, "New title \xc3\xa9");
    std::strcpy(m.Artist, "New artist");
    std::strcpy(m.Album, "New album");
    std::strcpy(m.Genre, "Ambient");
    std::strcpy(m.Composer, "New composer");
    m.Year = 2020;
    m.Track = 11;
    return m;
}

bool Update(const std::string& path, const TMetaData& m, uint32_t fields) {
    CAdec dec;
    return dec.Open(path.c_str()) && dec.UpdateTag_Fields(&m, fields);
}

class FlacTags : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir;
        const std::string wav = dir_->File("a.wav");
        adec_flac_test::SynthWav(wav, 2.5, 44100, 2, 16);
        const std::string tags =
            " -T TITLE=Old -T ARTIST=Someone -T DATE=2005-03-01 -T TRACKNUMBER=7/12 -T 'REPLAYGAIN_TRACK_GAIN=-3.1 dB'"
            " -T CUSTOM=keep ";
        Run("flac -s -f" + tags + "-o " + Quote(dir_->File("padded.flac")) + " " + Quote(wav));
        Run("flac -s -f --no-padding" + tags + "-o " + Quote(dir_->File("tight.flac")) + " " + Quote(wav));
        Run("ffmpeg -v quiet -f lavfi -i color=red:s=16x16 -frames:v 1 " + Quote(dir_->File("cover.png")));
        for (const char* f : {"padded.flac", "tight.flac"}) {
            Run("metaflac --import-picture-from=" + Quote("3||Cover||" + dir_->File("cover.png")) + " " + Quote(dir_->File(f)));
        }
        // an APPLICATION block after STREAMINFO, spliced in by hand (no tool writes one)
        const std::string splice =
            "import sys\n"
            "d = bytearray(open(sys.argv[1], 'rb').read())\n"
            "d[42:42] = bytes([2, 0, 0, 8]) + b'TEST\\x01\\x02\\x03\\x04'\n"
            "open(sys.argv[1], 'wb').write(d)\n";
        for (const char* f : {"padded.flac", "tight.flac"}) Py(splice, dir_->File(f));
        ASSERT_NE(OtherBlocks(dir_->File("padded.flac")).find("APPLICATION"), std::string::npos);
    }
    static void TearDownTestSuite() { delete dir_; }
    static void Run(const std::string& cmd) { ASSERT_EQ(adec_test::Run(cmd), 0) << cmd; }
    static std::string Copy(const std::string& source, const std::string& name) {
        const std::string path = dir_->File(name);
        adec_test::WriteFile(path, adec_test::ReadFile(dir_->File(source)));
        return path;
    }

    static inline adec_test::TempDir* dir_ = nullptr;
};

TEST_F(FlacTags, WrittenTagsReadBackAndTheRestStays) {
    for (const char* source : {"padded.flac", "tight.flac"}) {
        SCOPED_TRACE(source);
        const std::string path = Copy(source, std::string("all-") + source);
        const auto before = adec_test::ReadFile(path);
        const std::string blocks = OtherBlocks(path);
        const auto audio = AudioBytes(path);
        ASSERT_TRUE(Update(path, NewTags(), ADEC_FIELD_ALL));

        EXPECT_EQ(Comments(path),
                  "TITLE=New title \xc3\xa9\nARTIST=New artist\nALBUM=New album\nTRACKNUMBER=11/12\nDATE=2020\n"
                  "GENRE=Ambient\nCOMPOSER=New composer\nREPLAYGAIN_TRACK_GAIN=-3.1 dB\nCUSTOM=keep\n");
        const std::string mutagen = Py(
            "import sys, mutagen.flac as f\nx = f.FLAC(sys.argv[1])\n"
            "print(x['title'][0], x['artist'][0], x['date'][0], x['tracknumber'][0], x['composer'][0], "
            "len(x.pictures), x.pictures[0].type, x.pictures[0].desc, len(x.pictures[0].data))",
            path);
        EXPECT_EQ(mutagen, "New title \xc3\xa9 New artist 2020 11/12 New composer 1 3 Cover " +
                               std::to_string(adec_test::ReadFile(dir_->File("cover.png")).size()) + "\n");
        EXPECT_EQ(OtherBlocks(path), blocks);
        EXPECT_TRUE(AudioBytes(path) == audio) << "the audio bytes changed";
        EXPECT_EQ(adec_test::Run("flac -s -t " + Quote(path)), 0);
        const auto after = adec_test::ReadFile(path);
        if (std::string(source) == "padded.flac") {
            EXPECT_EQ(after.size(), before.size()) << "the padding should have taken up the change";
        } else {
            // no padding to take from: the audio moves once, and new padding is left for next time
            EXPECT_GT(after.size(), before.size());
            EXPECT_NE(adec_test::RunCapture("metaflac --list --block-type=PADDING " + Quote(path)), "");
            TMetaData shorter = NewTags();
            std::strcpy(shorter.Title, "T");
            ASSERT_TRUE(Update(path, shorter, ADEC_FIELD_TITLE));
            EXPECT_EQ(adec_test::ReadFile(path).size(), after.size());
            EXPECT_TRUE(AudioBytes(path) == audio);
        }
    }
}

// Only the named fields change: the others keep their full texts (a date, a track total).
TEST_F(FlacTags, FieldMaskKeepsTheOtherComments) {
    const std::string path = Copy("padded.flac", "mask.flac");
    TMetaData m = NewTags();
    ASSERT_TRUE(Update(path, m, ADEC_FIELD_TITLE | ADEC_FIELD_COMPOSER));
    EXPECT_EQ(Comments(path),
              "TITLE=New title \xc3\xa9\nARTIST=Someone\nTRACKNUMBER=7/12\nDATE=2005-03-01\nCOMPOSER=New composer\n"
              "REPLAYGAIN_TRACK_GAIN=-3.1 dB\nCUSTOM=keep\n");
    // an empty text or a zero clears its field
    std::strcpy(m.Artist, "");
    m.Year = 0;
    ASSERT_TRUE(Update(path, m, ADEC_FIELD_ARTIST | ADEC_FIELD_YEAR));
    EXPECT_EQ(Comments(path),
              "TITLE=New title \xc3\xa9\nTRACKNUMBER=7/12\nCOMPOSER=New composer\nREPLAYGAIN_TRACK_GAIN=-3.1 dB\n"
              "CUSTOM=keep\n");
    const TMetaData back = adec_flac_test::Fill(path);
    EXPECT_EQ(back.Track, 7);
    EXPECT_EQ(back.Year, 0);
}

// A file without a VORBIS_COMMENT block gets one after STREAMINFO.
TEST_F(FlacTags, FileWithoutCommentsGetsTheBlock) {
    const std::string path = Copy("tight.flac", "bare.flac");
    Run("metaflac --remove --block-type=VORBIS_COMMENT --dont-use-padding " + Quote(path));
    const auto audio = AudioBytes(path);
    ASSERT_TRUE(Update(path, NewTags(), ADEC_FIELD_TITLE));
    EXPECT_EQ(Comments(path), "TITLE=New title \xc3\xa9\n");
    EXPECT_TRUE(AudioBytes(path) == audio);
    EXPECT_STREQ(adec_flac_test::Fill(path).Title, "New title \xc3\xa9");
}

// An ID3v2 tag before "fLaC" (which some taggers add) is read past and kept byte for byte.
TEST_F(FlacTags, LeadingId3v2TagIsKept) {
    const std::string id3 = std::string("ID3\3\0\0\0\0\0\14TIT2\0\0\0\2\0\0\0x", 22);
    const auto flac = adec_test::ReadFile(dir_->File("padded.flac"));
    std::vector<uint8_t> file(id3.begin(), id3.end());
    file.insert(file.end(), flac.begin(), flac.end());
    const std::string path = dir_->File("id3.flac");
    adec_test::WriteFile(path, file);
    EXPECT_STREQ(adec_flac_test::Fill(path).Title, "Old");
    ASSERT_TRUE(Update(path, NewTags(), ADEC_FIELD_TITLE));
    const auto after = adec_test::ReadFile(path);
    ASSERT_EQ(after.size(), file.size());
    EXPECT_TRUE(std::equal(id3.begin(), id3.end(), after.begin()));
    EXPECT_STREQ(adec_flac_test::Fill(path).Title, "New title \xc3\xa9");
    EXPECT_TRUE(adec_flac_test::ReferencePcm(path, 16) == adec_flac_test::ReferencePcm(dir_->File("padded.flac"), 16));
}

}  // namespace
