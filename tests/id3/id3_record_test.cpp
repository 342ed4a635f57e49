// The tag fields of the metadata record from and into ID3 tags: the MP3 branch's tag hooks and
// the UpdateFile export on MP3 files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include <cstring>

#include "adec.h"
#include "facade/record_convert.h"
#include "id3/id3_record.h"
#include "id3/id3v1.h"
#include "id3/id3v2.h"
#include "id3_fixtures.h"
#include "mp3/mp3_tags.h"
#include "platform/utf.h"

using namespace adec::id3;
using namespace id3_test;
using adec_test::Quote;

namespace {

// Puts ID3 tags on a real encoded MP3, then checks what the metadata record holds after a read, or
// what mutagen finds in the file after a write. Each test starts from the untagged song that SetUp
// writes, and adds old tags by mutagen or from raw bytes when it needs them. Read() goes through
// CAdec, while V2Frames() and V1Fields() look at the file without the code under test, so a
// mistake made alike in reading and writing still shows.
Bytes V1Block(const std::string& title, uint8_t track, uint8_t genre, const std::string& year = "1984") {
    Bytes b(128, 0);
    std::memcpy(b.data(), "TAG", 3);
    std::memcpy(b.data() + 3, title.data(), title.size());
    std::memcpy(b.data() + 93, year.data(), year.size());
    // The 12 characters end at byte 108, so byte 125 stays zero; a zero there before a nonzero
    // byte 126 is how ID3v1.1 marks a track number.
    std::memcpy(b.data() + 97, "kept comment", 12);
    b[126] = track;
    b[127] = genre;
    return b;
}

TMetaData Record(const std::string& title, int year, int track, const std::string& genre) {
    TMetaData m;
    std::memset(&m, 0, sizeof m);
    std::strcpy(m.Title, title.c_str());
    std::strcpy(m.Artist, "Artist");
    std::strcpy(m.Album, "Album");
    std::strcpy(m.Genre, genre.c_str());
    std::strcpy(m.Composer, "Composer");
    m.Year = year;
    m.Track = static_cast<uint8_t>(track);
    return m;
}

class Id3Record : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.File("song.mp3");
        audio_ = EncodedMp3();
        adec_test::WriteFile(path_, audio_);
    }
    // The record as the facade fills it: format fields from the MP3 branch, then the tags.
    TMetaData Read() {
        TMetaData m;
        CAdec dec;
        EXPECT_TRUE(dec.Open(path_.c_str()));
        dec.FillMetaData(&m);
        EXPECT_EQ(m.SampleRate, 44100);
        return m;
    }
    // translate=False lists the frames as stored, so TYER isn't shown as TDRC. They are sorted by
    // key, so their order in the file isn't checked.
    std::string V2Frames() {
        return Mutagen(path_,
            "from mutagen.id3 import ID3\n"
            "if open(path, 'rb').read(3) != b'ID3':\n    print('none'); sys.exit()\n"
            "t = ID3(path, translate=False, load_v1=False)\n"
            "print(' '.join(k + '=' + str(t[k]) for k in sorted(t.keys())))\n");
    }
    std::string V1Fields() {
        return Mutagen(path_,
            "from mutagen.id3 import ParseID3v1\n"
            "f = ParseID3v1(open(path, 'rb').read()[-128:])\n"
            "print('none' if f is None else ' '.join(k + '=' + str(f[k]) for k in sorted(f.keys())))\n");
    }
    adec_test::TempDir dir_;
    std::string path_;
    Bytes audio_;
};

}  // namespace

TEST_F(Id3Record, Id3v2ValuesReachBothRecords) {
    // The frames come in three encodings: 3 is UTF-8, 1 is UTF-16 and 0 is ISO-8859-1. The record
    // takes only the leading number of a text: '7/12' gives track 7 and '2004-05-06' gives year
    // 2004.
    ASSERT_EQ(Mutagen(path_,
        "from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TDRC, TCON, TCOM\n"
        "t = ID3()\n"
        "t.add(TIT2(encoding=3, text='\u041f\u0440\u0438\u0432\u0435\u0442 \u00e9'))\n"
        "t.add(TPE1(encoding=1, text='Art')); t.add(TALB(encoding=0, text='Alb'))\n"
        "t.add(TRCK(encoding=3, text='7/12')); t.add(TDRC(encoding=3, text='2004-05-06'))\n"
        "t.add(TCON(encoding=3, text='Rock')); t.add(TCOM(encoding=3, text='Comp'))\n"
        "t.save(path, v2_version=4)\nprint('ok')\n"), "ok\n");
    const TMetaData m = Read();
    EXPECT_STREQ(m.Title, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC3\xA9");
    EXPECT_STREQ(m.Artist, "Art");
    EXPECT_STREQ(m.Album, "Alb");
    EXPECT_STREQ(m.Genre, "Rock");
    EXPECT_STREQ(m.Composer, "Comp");
    EXPECT_EQ(m.Year, 2004);
    EXPECT_EQ(m.Track, 7);
    TMetaDataW wide;
    std::memset(&wide, 0, sizeof wide);
    adec::facade::NarrowToWide(m, &wide);
    EXPECT_EQ(std::u16string(wide.Title), u"\u041F\u0440\u0438\u0432\u0435\u0442 \u00E9");
}

TEST_F(Id3Record, Id3v1ValuesWhenThereIsNoId3v2Tag) {
    // Byte E9 is one character in ISO-8859-1 and becomes the two UTF-8 bytes C3 A9 in the record;
    // genre number 17 becomes its name.
    adec_test::WriteFile(path_, Cat({audio_, V1Block("Caf\xE9", 9, 17)}));
    const TMetaData m = Read();
    EXPECT_STREQ(m.Title, "Caf\xC3\xA9");
    EXPECT_STREQ(m.Genre, "Rock");
    EXPECT_EQ(m.Year, 1984);
    EXPECT_EQ(m.Track, 9);
    // Genre 200 has no name, so its text is empty, and the year stops at the first character that
    // isn't a digit: '19a' gives 19.
    adec_test::WriteFile(path_, Cat({audio_, V1Block("x", 0, 200, "19a")}));
    const TMetaData n = Read();
    EXPECT_STREQ(n.Genre, "");
    EXPECT_EQ(n.Year, 19);
}

TEST_F(Id3Record, AnId3v2TagOfAnUnknownVersionHidesTheId3v1Tag) {
    // The fallback depends on whether an ID3v2 tag is there, not on whether it can be read, so the
    // v1 title and track stay out of the record.
    adec_test::WriteFile(path_, Cat({Tag(5, 0, Frame3("TIT2", Latin1("x"))), audio_, V1Block("v1", 1, 1)}));
    const TMetaData m = Read();
    EXPECT_STREQ(m.Title, "");
    EXPECT_EQ(m.Track, 0);
}

TEST_F(Id3Record, LongTextsAreCutToTheirFields) {
    const std::string title(300, 'x');
    ASSERT_EQ(Mutagen(path_, "from mutagen.id3 import ID3, TIT2\nt = ID3()\nt.add(TIT2(encoding=3, text='\u00e9' * 100))\n"
                             "t.save(path, v2_version=4)\nprint('ok')\n"), "ok\n");
    const TMetaData m = Read();
    EXPECT_EQ(std::strlen(m.Title), 126u);  // 63 two-byte characters: a cut never splits one
}

TEST_F(Id3Record, UpdateWritesTheTagsTheFileHas) {
    struct Case {
        bool v1, v2;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("v1 ") + (c.v1 ? "yes" : "no") + ", v2 " + (c.v2 ? "yes" : "no"));
        // 10 bytes of header, 14 of frame and 400 of padding make 424 bytes. The new frames fit
        // there, so the audio keeps its place when this tag is present.
        const Bytes v2 = Tag(3, 0, Cat({Frame3("TIT2", Latin1("old")), Bytes(400, 0)}));
        adec_test::WriteFile(path_, Cat({c.v2 ? v2 : Bytes{}, audio_, c.v1 ? V1Block("old", 1, 1) : Bytes{}}));
        const TMetaData m = Record("T\xC3\xAFtle", 2010, 200, "Rock & Roll");
        ASSERT_TRUE(adec::mp3::WriteTags(path_.c_str(), &m));
        // A kind of tag is written when the file already has it, or when the file has neither;
        // only a file with just the other kind goes without.
        const bool wantV1 = c.v1 || !c.v2;
        const bool wantV2 = c.v2 || !c.v1;
        const std::string comment = c.v1 ? "COMM=kept comment " : "";  // an old comment stays
        EXPECT_EQ(V1Fields(), wantV1 ? comment + "TALB=Album TCON=78 TDRC=2010 TIT2=T\xC3\xAFtle TPE1=Artist TRCK=200\n"
                                     : "none\n");
        EXPECT_EQ(V2Frames(), wantV2 ? "TALB=Album TCOM=Composer TCON=Rock & Roll TIT2=T\xC3\xAFtle TPE1=Artist TRCK=200 "
                                       "TYER=2010\n"
                                     : "none\n");
        const Bytes f = adec_test::ReadFile(path_);
        const size_t start = wantV2 ? (c.v2 ? v2.size() : 4096) : 0;
        ASSERT_EQ(f.size(), start + audio_.size() + (wantV1 ? 128 : 0));
        EXPECT_TRUE(std::equal(audio_.begin(), audio_.end(), f.begin() + static_cast<std::ptrdiff_t>(start)));
        if (c.v1) {
            TId3v1Tag back;
            ASSERT_TRUE(ReadId3v1(path_.c_str(), back));
            EXPECT_STREQ(back.Comment, "kept comment");
            EXPECT_EQ(back.Genre, 78);
        }
    }
}

TEST_F(Id3Record, UnknownYearAndGenreWriteNothing) {
    const TMetaData m = Record("t", 0, 0, "");
    ASSERT_TRUE(adec::mp3::WriteTags(path_.c_str(), &m));
    // Year 0, track 0 and an empty genre give no TYER, TRCK or TCON at all. The ID3v1 block has
    // fixed fields and can't leave one out, so it stores an empty year and genre 255.
    EXPECT_EQ(V2Frames(), "TALB=Album TCOM=Composer TIT2=t TPE1=Artist\n");
    TId3v1Tag v1;
    ASSERT_TRUE(ReadId3v1(path_.c_str(), v1));
    EXPECT_STREQ(v1.Year, "");
    EXPECT_EQ(v1.Genre, 255);
    EXPECT_EQ(v1.Version, 1);
}

TEST_F(Id3Record, UpdateFileOnAnMp3) {
    TMetaDataW wide;
    std::memset(&wide, 0, sizeof wide);
    const std::u16string path16 = adec::platform::Utf8ToUtf16String(path_);
    std::copy(path16.begin(), path16.end(), wide.FilePath);
    const std::u16string title = u"\u0416\u0443\u043A";  // Жук
    std::copy(title.begin(), title.end(), wide.Title);
    wide.Year = 1999;
    wide.Track = 3;
    EXPECT_EQ(UpdateFile(&wide), 0);
    EXPECT_EQ(V2Frames(), "TIT2=\xD0\x96\xD1\x83\xD0\xBA TRCK=3 TYER=1999\n");
    // None of the three Cyrillic letters exists in ISO-8859-1, so each is stored as a question
    // mark in the ID3v1 block.
    EXPECT_EQ(V1Fields(), "TDRC=1999 TIT2=??? TRCK=3\n");

    // a file-size limit stops the new file half way: result 2, the file as it was, no leftovers
    const Bytes written = adec_test::ReadFile(path_);
    // The limit holds for the whole process, so it is set in a child. With SIGXFSZ ignored, a
    // write past 8192 bytes fails with an error instead of killing the process, and UpdateFile
    // gets to clean up and return 2.
    EXPECT_EQ(InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {8192, 8192};
        return ::setrlimit(RLIMIT_FSIZE, &lim) == 0 && UpdateFile(&wide) == 2;
    }), 0);
    EXPECT_EQ(adec_test::ReadFile(path_), written);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);

    // Only root can switch to another user, and root itself would pass over the file's mode. The
    // folder is opened to all, so the refusal comes from the read-only file.
    if (::geteuid() == 0) {
        const Bytes before = adec_test::ReadFile(path_);
        ::chmod(dir_.path().c_str(), 0777);
        ::chmod(path_.c_str(), 0444);
        const int status = InChild([&] {
            return ::setgid(65534) == 0 && ::setuid(65534) == 0 && UpdateFile(&wide) == 2;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(adec_test::ReadFile(path_), before);
    }
    const std::u16string missing = adec::platform::Utf8ToUtf16String(dir_.File("missing.mp3"));
    // Zeroing the whole field keeps the new path terminated whatever the length of the old one.
    std::fill(std::begin(wide.FilePath), std::end(wide.FilePath), u'\0');
    std::copy(missing.begin(), missing.end(), wide.FilePath);
    EXPECT_EQ(UpdateFile(&wide), 1);
}
