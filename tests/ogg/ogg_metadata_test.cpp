// Metadata of Oggs tagged by independent writers (vorbiscomment, mutagen).
#include <gtest/gtest.h>

#include "adec.h"
#include "ogg/vorbis_comments.h"
#include "support/test_support.h"

namespace {

using adec_test::Quote;

// The tests share one untagged file, plain.ogg. They read it or tag copies of it, but must not
// change it, since the order in which they run should not matter.
class OggMetadata : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir;
        const std::string wav = dir_->File("a.wav");
        // The half second is deliberate for the duration check, which expects truncation to 4 and
        // would see 5 if the value were rounded up.
        adec_test::SynthWav(wav, 4.5, 44100, 2);
        adec_test::EncodeOgg(wav, dir_->File("plain.ogg"), 4);
    }
    static void TearDownTestSuite() { delete dir_; }

    // A copy of plain.ogg whose comments are exactly `comments` (vorbiscomment -w).
    static std::string Tagged(const std::string& name, const std::vector<std::string>& comments) {
        const std::string path = dir_->File(name);
        std::string cmd = "vorbiscomment -w";
        // Quote protects blanks and other shell characters in a comment, as the whole command
        // passes through a shell.
        for (const auto& c : comments) cmd += " -t " + Quote(c);
        cmd += " " + Quote(dir_->File("plain.ogg")) + " " + Quote(path);
        EXPECT_EQ(adec_test::Run(cmd), 0) << cmd;
        return path;
    }

    // Uses EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a
    // value. The decoder is gone when the caller reads the returned struct.
    static TMetaData Fill(const std::string& path) {
        TMetaData meta;
        CAdec dec;
        EXPECT_TRUE(dec.Open(path.c_str()));
        dec.FillMetaData(&meta);
        return meta;
    }

    static inline adec_test::TempDir* dir_ = nullptr;
};

TEST_F(OggMetadata, FormatFieldsAgreeWithTheStream) {
    const std::string path = dir_->File("plain.ogg");
    const TMetaData m = Fill(path);
    EXPECT_EQ(m.CodecType, ADEC_CODEC_OGG);
    EXPECT_STREQ(m.FormatName, "Ogg");
    EXPECT_EQ(m.Channels, 2);
    EXPECT_EQ(m.SampleRate, 44100);
    EXPECT_EQ(m.BitsPerSample, 16);
    EXPECT_EQ(m.Duration, 4);  // 4.5 s, truncated
    EXPECT_EQ(m.FileSize, static_cast<int32_t>(adec_test::ReadFile(path).size()));
    EXPECT_EQ(m.BitrateMode, ADEC_BITRATE_CONSTANT);  // oggenc's VBR sets neither bound
    // the nominal rate in kbit/s as ogginfo reports it
    const std::string info = adec_test::RunCapture("ogginfo " + Quote(path) + " | grep -i 'nominal bitrate'");
    // Searches for the whole kbit/s number in the line, so the way ogginfo prints decimals does
    // not matter. If ogginfo prints nothing, the check fails.
    EXPECT_NE(info.find(std::to_string(m.Bitrate)), std::string::npos) << info;
    EXPECT_STREQ(m.FilePath, path.c_str());
    EXPECT_STREQ(m.FileName, "plain.ogg");
    EXPECT_EQ(m.QualityClass, 0);
    // The combined value is zero only if all three bytes are zero.
    EXPECT_EQ(m.Reserved0[0] | m.Reserved2[0] | m.Reserved2[98], 0);
}

TEST_F(OggMetadata, CommentsFromVorbiscomment) {
    // The e after the accented letter is written as \x65 because a hex escape takes in every hex
    // digit that follows, and a plain e would become part of \xA9.
    const TMetaData m = Fill(Tagged("tags.ogg", {"TITLE=Song", "title=Other", "ARTIST=Ren\xC3\xA9\x65 \xE6\x97\xA5",
                                                 "ALBUM=Live", "GENRE=Jazz", "TRACKNUMBER=300", "DATE=1999-05-01",
                                                 "COMPOSER=Nobody"}));
    EXPECT_STREQ(m.Title, "Song");  // the first of two keys that differ only in case
    EXPECT_STREQ(m.Artist, "Ren\xC3\xA9\x65 \xE6\x97\xA5");
    EXPECT_STREQ(m.Album, "Live");
    EXPECT_STREQ(m.Genre, "Jazz");
    EXPECT_EQ(m.Track, 44);  // low 8 bits of 300
    EXPECT_EQ(m.Year, 1999);
    EXPECT_STREQ(m.Composer, "Nobody");
}

TEST_F(OggMetadata, LeadingNumbersAndLookalikeKeys) {
    // TITLESORT begins with TITLE but is another key, so the title must stay empty. A number
    // counts only from the first character: "c. 1999" gives 0, while "7/12" gives 7 and stops at
    // the slash.
    const TMetaData m = Fill(Tagged("odd.ogg", {"TITLESORT=abc", "DATE=c. 1999", "TRACKNUMBER=7/12"}));
    EXPECT_STREQ(m.Title, "");
    EXPECT_EQ(m.Year, 0);
    EXPECT_EQ(m.Track, 7);
    // Unlike strtol, LeadingNumber skips neither blanks nor a sign.
    EXPECT_EQ(adec::ogg::LeadingNumber(" 12"), 0u);
    EXPECT_EQ(adec::ogg::LeadingNumber("-3"), 0u);
}

TEST_F(OggMetadata, LongTextsAreCutOnCharacterBoundaries) {
    std::string title;
    for (int i = 0; i < 60; ++i) title += "\xC3\xA9";  // 120 bytes
    title += "abcdefg\xE6\x97\xA5";                     // 130 bytes: the cut falls inside 日
    std::string genre(80, 'g');
    const TMetaData m = Fill(Tagged("long.ogg", {"TITLE=" + title, "GENRE=" + genre}));
    // The 127 bytes kept are the 60 two-byte characters and the seven letters, 120 + 7, so no part
    // of the three-byte character remains.
    EXPECT_EQ(std::string(m.Title), title.substr(0, 127));
    EXPECT_EQ(std::string(m.Genre), genre.substr(0, 63));
}

TEST_F(OggMetadata, CommentsWrittenByMutagen) {
    const std::string path = dir_->File("mutagen.ogg");
    // Works on a copy because save() rewrites the file in place and plain.ogg is shared.
    ASSERT_EQ(adec_test::Run("cp " + Quote(dir_->File("plain.ogg")) + " " + Quote(path)), 0);
    const std::string script =
        "import mutagen.oggvorbis as o; f = o.OggVorbis(" + Quote(path) +
        "); f['artist'] = ['\\u00c5ngstr\\u00f6m']; f['tracknumber'] = ['5/9']; f['date'] = ['2004']; f.save()";
    ASSERT_EQ(adec_test::Run(std::string(adec_test::kPython) + " -c " + Quote(script)), 0);
    const TMetaData m = Fill(path);
    EXPECT_STREQ(m.Artist, "\xC3\x85ngstr\xC3\xB6m");
    EXPECT_EQ(m.Track, 5);
    EXPECT_EQ(m.Year, 2004);
}

}  // namespace
