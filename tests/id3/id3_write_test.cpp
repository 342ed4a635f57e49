// ID3v2.3 writing: tag lengths and in-place updates, frames read back by mutagen, old frames
// carried over, and failures that must leave the file as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "id3/id3_writer.h"
#include "id3_fixtures.h"

using namespace adec::id3;
using namespace id3_test;
using adec_test::Quote;

namespace {

// Writes tags over a real encoded MP3 and checks the result from outside: mutagen lists the
// frames, and byte comparisons show where the audio starts and that it is unchanged. SetUp gives
// each test an untagged file; a test that needs an old tag puts it there first, by mutagen, from
// raw bytes or by an earlier write, and then writes the new values over it. Tests that lower a
// limit or drop rights do so in a child process, so the rest of the run isn't affected.
TId3v2Tag Values(const std::string& title, const std::string& artist = "", const std::string& year = "") {
    TId3v2Tag tag;
    tag.Title = title;
    tag.Artist = artist;
    tag.YearText = year;
    return tag;
}

// Every frame of the file's ID3v2 tag as mutagen sees it, untranslated: "ID=text" lines.
std::string MutagenFrames(const std::string& path) {
    // Frames without text show the first 8 bytes of their data, if they have any.
    return Mutagen(path,
        "from mutagen.id3 import ID3\n"
        "t = ID3(path, translate=False, load_v1=False)\n"
        "print('version', t.version[1])\n"
        "for k in sorted(t.keys()):\n"
        "    f = t[k]\n"
        "    print(k, '=', getattr(f, 'text', getattr(f, 'data', b'')[:8]))\n");
}

size_t EntryCount(const std::string& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

class Id3Write : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.File("t.mp3");
        audio_ = EncodedMp3();
        adec_test::WriteFile(path_, audio_);
    }
    Bytes File() const { return adec_test::ReadFile(path_); }
    // The file holds `tagLength` bytes of tag, then the audio unchanged.
    void ExpectAudioAfter(size_t tagLength, size_t trailer = 0) const {
        const Bytes f = File();
        // The size is checked first, and fatally, because std::equal reads as many bytes as the
        // audio has and would run past the end of a shorter file.
        ASSERT_EQ(f.size(), tagLength + audio_.size() + trailer);
        EXPECT_TRUE(std::equal(audio_.begin(), audio_.end(), f.begin() + static_cast<std::ptrdiff_t>(tagLength)));
    }
    void MutagenSave(const std::string& script) {
        // globals().update(Frames) makes the frame classes usable by their IDs. The script must
        // save the tag itself; since Mutagen() captures error output too, a Python error spoils
        // the expected 'ok'.
        ASSERT_EQ(Mutagen(path_, "from mutagen.id3 import ID3, Frames\nglobals().update(Frames)\nt = ID3()\n" + script + "print('ok')\n"), "ok\n");
    }
    adec_test::TempDir dir_;
    std::string path_;
    Bytes audio_;
};

}  // namespace

TEST_F(Id3Write, UntaggedFileGetsA4096ByteTag) {
    ASSERT_TRUE(WriteId3v2(path_.c_str(), Values("A", "B", "1999")));
    const Bytes f = File();
    // The size field leaves out the 10-byte header and holds 7 bits a byte: 4096 - 10 = 4086 = 31
    // * 128 + 118, which is 1F 76.
    const Bytes expectedStart = Cat({Str("ID3"), {3, 0, 0, 0x00, 0x00, 0x1F, 0x76},
                                     Frame3("TIT2", Latin1("A")), Frame3("TPE1", Latin1("B")), Frame3("TYER", Latin1("1999"))});
    ASSERT_EQ(expectedStart.size(), 10u + 12 + 12 + 15);
    EXPECT_TRUE(std::equal(expectedStart.begin(), expectedStart.end(), f.begin()));
    EXPECT_TRUE(std::all_of(f.begin() + 49, f.begin() + 4096, [](uint8_t b) { return b == 0; }));  // 4047 bytes
    ExpectAudioAfter(4096);
    EXPECT_EQ(MutagenFrames(path_), "version 3\nTIT2 = ['A']\nTPE1 = ['B']\nTYER = ['1999']\n");
}

TEST_F(Id3Write, AllValuesAndTextsOutsideIsoLatin1) {
    TId3v2Tag tag = Values("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "Caf\xC3\xA9", "2001");
    tag.Album = "Alb";
    tag.TrackNumber = 200;
    tag.GenreText = "Rock & Roll";
    tag.Composer = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    ASSERT_TRUE(WriteId3v2(path_.c_str(), tag));
    EXPECT_EQ(MutagenFrames(path_),
              "version 3\nTALB = ['Alb']\nTCOM = ['\xE6\x97\xA5\xE6\x9C\xAC']\nTCON = ['Rock & Roll']\n"
              "TIT2 = ['\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82']\nTPE1 = ['Caf\xC3\xA9']\nTRCK = ['200']\n"
              "TYER = ['2001']\n");
    const Bytes f = File();
    // The first frame starts at byte 10, past the tag header; its own header takes 10 more, so its
    // encoding byte is at 20.
    EXPECT_EQ(Bytes(f.begin() + 10, f.begin() + 18), Cat({Str("TIT2"), BigEndian32(15)}));  // enc, BOM, 6 units
    EXPECT_EQ(f[20], 1);  // UTF-16
    // no track writes no TRCK
    tag.TrackNumber = 0;
    // The file holds TRCK from the first write, so this also shows that an old frame of a kind the
    // writer sets isn't carried over.
    ASSERT_TRUE(WriteId3v2(path_.c_str(), tag));
    EXPECT_EQ(MutagenFrames(path_).find("TRCK"), std::string::npos);
}

TEST_F(Id3Write, LengthRules) {
    // an old 4096-byte tag that the frames fit: overwritten in place, the file length kept
    ASSERT_TRUE(WriteId3v2(path_.c_str(), Values("first")));
    ASSERT_TRUE(WriteId3v2(path_.c_str(), Values("second title", "artist")));
    ExpectAudioAfter(4096);
    EXPECT_EQ(MutagenFrames(path_), "version 3\nTIT2 = ['second title']\nTPE1 = ['artist']\n");

    // an old 8192-byte tag: rewritten to 4096 bytes
    adec_test::WriteFile(path_, Cat({Tag(3, 0, Cat({Frame3("TIT2", Latin1("big")), Bytes(8192 - 10 - 13, 0)})), audio_}));
    // Fitting isn't enough for an update in place: with frames this short, an old tag longer than
    // 4096 bytes is cut back to that length and the audio moves towards the start.
    ASSERT_TRUE(WriteId3v2(path_.c_str(), Values("small")));
    ExpectAudioAfter(4096);

    // frames needing more than 4096 bytes: exactly as long as they need, no padding
    const std::string longTitle(5000, 't');
    ASSERT_TRUE(WriteId3v2(path_.c_str(), Values(longTitle)));
    ExpectAudioAfter(10 + 10 + 1 + 5000);
    EXPECT_EQ(MutagenFrames(path_), "version 3\nTIT2 = ['" + longTitle + "']\n");

    // a tag that is too small for the new frames is rewritten to 4096 bytes
    adec_test::WriteFile(path_, Cat({Tag(3, 0, Cat({Frame3("TIT2", Latin1("x")), Bytes(5, 0)})), audio_}));
    // The old tag has 10 + 12 + 5 = 27 bytes, while the new one needs 10 + 10 + 1 + 26 = 47.
    ASSERT_TRUE(WriteId3v2(path_.c_str(), Values("a longer title than before")));
    ExpectAudioAfter(4096);
}

TEST_F(Id3Write, GenreIsWrittenAsTextAndAnEmptyOwnedFrameIsDropped) {
    MutagenSave("t.add(TCOM(encoding=0, text='Old Composer'))\nt.add(TCON(encoding=0, text='(17)'))\n"
                "t.save(path, v2_version=3)\n");
    TId3v2Tag tag = Values("T");
    tag.GenreText = "Jazz";
    tag.Composer = "";
    ASSERT_TRUE(WriteId3v2(path_.c_str(), tag));
    // The old TCON gives way to the name itself, not a number in brackets, and the old TCOM goes
    // although no new value takes its place.
    EXPECT_EQ(MutagenFrames(path_), "version 3\nTCON = ['Jazz']\nTIT2 = ['T']\n");
    const Bytes f = File();
    EXPECT_NE(std::search(f.begin(), f.end(), std::begin("\0Jazz") , std::end("\0Jazz") - 1), f.end());
}

TEST_F(Id3Write, FramesOfAVersion3TagAreCarriedAsTheyAre) {
    MutagenSave(
        "t.add(TIT2(encoding=1, text='old'))\n"
        "t.add(APIC(encoding=0, mime='image/png', type=3, desc='cover', data=b'\\x89PNG' + bytes(range(256)) * 20))\n"
        "t.add(COMM(encoding=1, lang='eng', desc='note', text='\u00e9t\u00e9'))\n"
        "t.add(TXXX(encoding=0, desc='key', text='value'))\n"
        "t.add(TPE2(encoding=0, text='Band'))\n"
        "t.add(TYER(encoding=0, text='1980'))\n"
        "t.save(path, v2_version=3)\n");
    ASSERT_TRUE(WriteId3v2(path_.c_str(), Values("new", "", "2002")));
    const std::string check = Mutagen(path_,
        "from mutagen.id3 import ID3\n"
        "t = ID3(path, translate=False, load_v1=False)\n"
        "p = t.getall('APIC')[0]\n"
        "print(t.version[1], t['TIT2'].text, t.getall('TYER')[0].text, t['TPE2'].text, t.getall('TXXX')[0].text)\n"
        "print(p.mime, int(p.type), p.desc, p.data == b'\\x89PNG' + bytes(range(256)) * 20)\n"
        "print(t.getall('COMM')[0].desc, t.getall('COMM')[0].text)\n");
    EXPECT_EQ(check, "3 ['new'] ['2002'] ['Band'] ['value']\nimage/png 3 cover True\nnote ['\xC3\xA9t\xC3\xA9']\n");
    // The tag length is worked out from the file size here, so this checks only that the file ends
    // with the unchanged audio.
    ExpectAudioAfter(File().size() - audio_.size());
}

TEST_F(Id3Write, FramesOfAVersion4TagAreConverted) {
    // Version 4 stores frame sizes with 7 bits a byte and version 3 with 8, so a frame over 127
    // bytes, such as the one with the 400-byte picture, reads back right only if its size is
    // written anew.
    MutagenSave(
        "t.add(TIT2(encoding=3, text='old'))\n"
        "t.add(TDRC(encoding=3, text='1999-01-01'))\n"
        "t.add(TDOR(encoding=3, text='1970-05-05'))\n"
        "t.add(TIPL(encoding=3, people=[['producer', 'P\u00e9']]))\n"
        "t.add(TMCL(encoding=3, people=[['piano', 'Q']]))\n"
        "t.add(TSOP(encoding=3, text='Sort, The'))\n"
        "t.add(TPE2(encoding=3, text=['One', 'Two']))\n"
        "t.add(TXXX(encoding=3, desc='d\u00e9sc', text=['a', 'b']))\n"
        "t.add(COMM(encoding=3, lang='eng', desc='c', text='\u0416'))\n"
        "t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='\u0416', data=b'\\xff\\xd8\\xff\\x00' * 100))\n"
        "t.add(WXXX(encoding=3, desc='site', url='http://example.com/'))\n"
        "t.add(PRIV(owner='me', data=b'\\x00\\x01'))\n"
        "t.save(path, v2_version=4)\n");
    ASSERT_TRUE(WriteId3v2(path_.c_str(), Values("new")));
    const std::string check = Mutagen(path_,
        "from mutagen.id3 import ID3\n"
        "t = ID3(path, translate=False, load_v1=False)\n"
        "print(t.version[1], sorted(k[:4] for k in t.keys()))\n"
        "print(t['TIT2'].text, t['TORY'].text, sorted(t['IPLS'].people), t['TSOP'].text, t['TPE2'].text)\n"
        "x = t.getall('TXXX')[0]; c = t.getall('COMM')[0]; p = t.getall('APIC')[0]; w = t.getall('WXXX')[0]\n"
        "print(x.desc, x.text, c.lang, c.desc, c.text, p.mime, p.desc, p.data == b'\\xff\\xd8\\xff\\x00' * 100)\n"
        "print(w.desc, w.url, t.getall('PRIV')[0].data, set(f.encoding for f in t.values() if hasattr(f, 'encoding')))\n");
    // TDRC has no successor because the new year is empty. TDOR becomes TORY with the year alone,
    // TIPL and TMCL are joined in IPLS, and several texts in one frame are joined with a slash. No
    // UTF-8 is left, as version 3 doesn't know that encoding.
    EXPECT_EQ(check,
              "3 ['APIC', 'COMM', 'IPLS', 'PRIV', 'TIT2', 'TORY', 'TPE2', 'TSOP', 'TXXX', 'WXXX']\n"
              "['new'] ['1970'] [['piano', 'Q'], ['producer', 'P\xC3\xA9']] ['Sort, The'] ['One/Two']\n"
              "d\xC3\xA9sc ['a/b'] eng c ['\xD0\x96'] image/jpeg \xD0\x96 True\n"
              "site http://example.com/ b'\\x00\\x01' {<Encoding.LATIN1: 0>, <Encoding.UTF16: 1>}\n");
}

TEST_F(Id3Write, AVersion2TagIsReplaced) {
    // 10 + 10 + 26 + 30 = 76 bytes, counting 6-byte frame headers. The picture frame isn't carried
    // over from this version.
    adec_test::WriteFile(path_, Cat({Tag(2, 0, Cat({Frame2("TT2", Latin1("old")), Frame2("PIC", Bytes(20, 1)), Bytes(30, 0)})), audio_}));
    ASSERT_TRUE(WriteId3v2(path_.c_str(), Values("new")));
    EXPECT_EQ(MutagenFrames(path_), "version 3\nTIT2 = ['new']\n");
    ExpectAudioAfter(76);  // the new frames fit the old tag's place
}

TEST_F(Id3Write, BothTagsInOneReplacement) {
    adec_test::WriteFile(path_, Cat({audio_, Bytes(128, 0)}));
    Bytes withV1 = File();
    // TAG at the start of the last 128 bytes turns the zeros into an ID3v1 block, which the writer
    // must replace: the trailer below stays at 128 bytes, not 256.
    std::memcpy(withV1.data() + audio_.size(), "TAGold", 6);
    adec_test::WriteFile(path_, withV1);
    TId3v1Tag v1;
    SetId3v1Title(v1, "v1 title");
    const TId3v2Tag v2 = Values("v2 title");
    ASSERT_TRUE(WriteId3Tags(path_.c_str(), &v1, &v2));
    ExpectAudioAfter(4096, 128);
    TId3v1Tag back;
    ASSERT_TRUE(ReadId3v1(path_.c_str(), back));
    EXPECT_EQ(std::string(back.Title), "v1 title");
    EXPECT_EQ(MutagenFrames(path_), "version 3\nTIT2 = ['v2 title']\n");
    // again: both fit their old places, the length is kept
    ASSERT_TRUE(WriteId3Tags(path_.c_str(), &v1, &v2));
    ExpectAudioAfter(4096, 128);
}

TEST_F(Id3Write, AFileSizeLimitLeavesTheFileAsItWas) {
    const Bytes before = File();
    const int status = InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // One second at 128 kbit/s is about 16000 bytes, so a new file with its tags can't be
        // completed under this limit.
        struct rlimit lim {8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const TId3v2Tag v2 = Values("title");
        TId3v1Tag v1;
        return WriteId3Tags(path_.c_str(), &v1, &v2);
    });
    // Status 1 means that the writer returned false; a child killed by the signal would give -1
    // from InChild.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(File(), before);
    EXPECT_EQ(EntryCount(dir_.path()), 1u);
}

TEST_F(Id3Write, ReadOnlyFilesAndFolders) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    // setgid comes before setuid, because the process may not change its group once it has given
    // up root.
    auto asNobody = [](const std::function<bool()>& body) {
        return InChild([&] { return ::setgid(65534) == 0 && ::setuid(65534) == 0 && body(); });
    };
    ::chmod(dir_.path().c_str(), 0777);
    ::chmod(path_.c_str(), 0444);
    const Bytes before = File();
    EXPECT_EQ(asNobody([&] { return WriteId3v2(path_.c_str(), Values("x")); }), 1);
    EXPECT_EQ(File(), before);

    // a folder that takes no temporary file: only an update in place may be written
    ASSERT_TRUE(WriteId3v2(path_.c_str(), Values("first")));
    ::chmod(path_.c_str(), 0666);
    ::chmod(dir_.path().c_str(), 0555);
    // Nothing can be created in the folder now, but the new frame fits the 4096-byte tag written
    // above, so no temporary file is needed.
    EXPECT_EQ(asNobody([&] { return WriteId3v2(path_.c_str(), Values("in place")); }), 0);
    EXPECT_EQ(MutagenFrames(path_), "version 3\nTIT2 = ['in place']\n");
    const Bytes fitted = File();
    // This title needs 5021 bytes, which don't fit that tag, so a new file would be needed and the
    // write fails without touching the old one.
    EXPECT_EQ(asNobody([&] { return WriteId3v2(path_.c_str(), Values(std::string(5000, 'l'))); }), 1);
    EXPECT_EQ(File(), fitted);
    EXPECT_EQ(EntryCount(dir_.path()), 1u);
    ::chmod(dir_.path().c_str(), 0755);
}

TEST_F(Id3Write, MissingFile) {
    // A missing file isn't created: the writers return false for it, and WriteId3v2 does so for a
    // null path too.
    EXPECT_FALSE(WriteId3v2(dir_.File("missing.mp3").c_str(), Values("x")));
    EXPECT_FALSE(WriteId3v1(dir_.File("missing.mp3").c_str(), TId3v1Tag{}));
    EXPECT_FALSE(WriteId3v2(nullptr, Values("x")));
}
