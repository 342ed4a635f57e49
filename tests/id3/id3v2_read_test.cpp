// ID3v2 reading: hand-built tags for each header and frame rule, damaged tags, and tags
// written by mutagen (2.3 and 2.4 in every text encoding) and by ffmpeg.
#include <gtest/gtest.h>

#include "id3/id3v2.h"
#include "id3/id3v2_carry.h"
#include "id3_fixtures.h"

using namespace adec::id3;
using namespace id3_test;
using adec_test::Quote;

namespace {

// Parses a tag followed by some audio, as a file would hold it.
TId3v2Tag ParseTag(const Bytes& tag, size_t audio = 100) {
    // The true result means that a tag header was found, not that its frames could be read: the
    // version 5 tag below passes here too. The whole file size goes along because the tag's stated
    // length is checked against it.
    const Bytes file = Cat({tag, FakeAudio(audio)});
    TId3v2Tag out;
    EXPECT_TRUE(ParseId3v2(file, static_cast<int64_t>(file.size()), out));
    return out;
}

std::string Or(const std::optional<std::string>& text, const char* absent = "<none>") {
    return text ? *text : absent;
}

// Writes the low byte of each unit first, after the byte order mark FF FE.
Bytes Utf16Le(const std::u16string& s, bool bom = true) {
    Bytes out;
    if (bom) out = {0xFF, 0xFE};
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

// Writes the high byte first and no byte order mark. Encoding 2 uses the result as it is; the
// encoding 1 case puts FE FF in front itself.
Bytes Utf16Be(const std::u16string& s) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

}  // namespace

TEST(Id3v2Read, Version3Frames) {
    // The fifty zero bytes after the last frame are padding, where the frame walk has to end
    // without harming what was read.
    const TId3v2Tag tag = ParseTag(Tag(3, 0, Cat({
        Frame3("TIT2", Latin1("Title")), Frame3("TPE1", Latin1("Artist")), Frame3("TALB", Latin1("Album")),
        Frame3("TRCK", Latin1("3/12")), Frame3("TYER", Latin1("1999")), Frame3("TCON", Latin1("(17)")),
        Frame3("TCOM", Latin1("Composer")), Bytes(50, 0)})));
    EXPECT_TRUE(tag.HasTag);
    EXPECT_EQ(tag.MajorVersion, 3);
    EXPECT_TRUE(tag.ValuesRead);
    EXPECT_EQ(Or(tag.Title), "Title");
    EXPECT_EQ(Or(tag.Artist), "Artist");
    EXPECT_EQ(Or(tag.Album), "Album");
    // The number is the part before the slash, while TrackText keeps "3/12" whole.
    EXPECT_EQ(tag.TrackNumber, 3);
    EXPECT_EQ(Or(tag.TrackText), "3/12");
    EXPECT_EQ(Or(tag.YearText), "1999");
    // The reference "(17)" is replaced by the name from the ID3v1 genre table.
    EXPECT_EQ(Or(tag.GenreText), "Rock");
    EXPECT_EQ(Or(tag.Composer), "Composer");
}

TEST(Id3v2Read, TagLengthCountsHeaderAndFooter) {
    const Bytes body = Cat({Frame4("TIT2", Latin1("x")), Bytes(20, 0)});
    // The size field leaves out the ten header bytes, and TagLength adds them: a body of 32 bytes
    // gives 42.
    EXPECT_EQ(ParseTag(Tag(4, 0, body)).TagLength, 10 + static_cast<int>(body.size()));
    // The footer mirrors the header with the id "3DI" and the same size, which still counts the
    // body alone. Flag 0x10 announces it and adds ten more bytes, so the 32-byte body now gives
    // 52.
    const Bytes footer = Cat({Str("3DI"), {4, 0, 0x10}, Syncsafe(static_cast<uint32_t>(body.size()))});
    const TId3v2Tag withFooter = ParseTag(Cat({Tag(4, 0x10, body), footer}));
    EXPECT_EQ(withFooter.TagLength, 20 + static_cast<int>(body.size()));
    EXPECT_EQ(Or(withFooter.Title), "x");
}

TEST(Id3v2Read, Version4DatesSizesAndValues) {
    // Version 4 sizes carry seven bits a byte: 300 = 2 * 128 + 44. Taken as a plain number the
    // same bytes would mean 556, and the frames behind this one would be missed.
    const Bytes big = Cat({{0}, Bytes(299, 'z')});  // 300 bytes: size bytes 00 00 02 2C
    ASSERT_EQ(Frame4("TXXX", big)[7], 0x2C);
    const TId3v2Tag tag = ParseTag(Tag(4, 0, Cat({
        Frame4("TXXX", big), Frame4("TDRC", Latin1("2004-05-06")), Frame4("TIT2", Latin1("After")),
        Frame4("TCON", Cat({Latin1("Jazz"), {0}, Str("Pop")})), Frame4("TRCK", Latin1("7/12"))})));
    // The full date is cut to its year.
    EXPECT_EQ(Or(tag.YearText), "2004");
    EXPECT_EQ(Or(tag.Title), "After");
    EXPECT_EQ(Or(tag.GenreText), "Jazz");  // the first of several values
    EXPECT_EQ(tag.TrackNumber, 7);
}

TEST(Id3v2Read, Version4TagsWithPlainFrameSizes) {
    // as older iTunes wrote them: 300 bytes as 00 00 01 2C rather than 00 00 02 2C
    const Bytes big = Cat({{0}, Bytes(299, 'z')});
    // Frame3 puts plain sizes into a version 4 tag. Read as syncsafe, 00 00 01 2C would be 172,
    // and the next frame would be looked for among the 'z' bytes. The title is found just when the
    // reader works out which way the sizes were written.
    const Bytes tag = Tag(4, 0, Cat({Frame3("TXXX", big), Frame3("TIT2", Latin1("plain")), Bytes(30, 0)}));
    EXPECT_EQ(Or(ParseTag(tag).Title), "plain");
    // frames small enough to read alike either way stay syncsafe
    EXPECT_EQ(Or(ParseTag(Tag(4, 0, Cat({Frame4("TIT2", Latin1("small")), Bytes(10, 0)}))).Title), "small");
}

TEST(Id3v2Read, Version2ThreeLetterIds) {
    // Version 2 frames have six-byte headers: a three-letter id, a three-byte size and no flags.
    // Their values must land in the same fields as those of the later versions.
    const TId3v2Tag tag = ParseTag(Tag(2, 0, Cat({Frame2("TT2", Latin1("Old Title")), Frame2("TP1", Latin1("Old Artist")),
                                                   Frame2("TYE", Latin1("1995")), Frame2("TCO", Latin1("(8)"))})));
    EXPECT_EQ(Or(tag.Title), "Old Title");
    EXPECT_EQ(Or(tag.Artist), "Old Artist");
    EXPECT_EQ(Or(tag.YearText), "1995");
    EXPECT_EQ(Or(tag.GenreText), "Jazz");
}

TEST(Id3v2Read, LaterFrameWinsAndAbsentValues) {
    const TId3v2Tag tag = ParseTag(Tag(3, 0, Cat({Frame3("TIT2", Latin1("first")), Frame3("TIT2", Latin1("second"))})));
    EXPECT_EQ(Or(tag.Title), "second");
    EXPECT_FALSE(tag.Artist);
    EXPECT_FALSE(tag.GenreText);
    EXPECT_FALSE(tag.TrackText);
    // Zero stands for no track number, as this field is a plain number and not an optional.
    EXPECT_EQ(tag.TrackNumber, 0);
    EXPECT_EQ(Or(tag.YearText), "");  // present and empty
}

TEST(Id3v2Read, EveryTextEncodingBecomesUtf8) {
    const std::u16string cyr = u"\u041F\u0440\u0438\u0432\u0435\u0442";  // Привет
    const std::string cyrUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    struct Case {
        // The first byte selects the encoding: 0 is ISO-8859-1, 1 is UTF-16 with a byte order
        // mark, 2 is UTF-16 big-endian without one and 3 is UTF-8. A zero character ends the
        // value, so "second" is not part of the title, and the half character left by an odd byte
        // count is dropped.
        Bytes content;
        std::string expected;
    } cases[] = {
        {Latin1("Caf\xE9"), "Caf\xC3\xA9"},
        {Cat({{1}, Utf16Le(cyr)}), cyrUtf8},
        {Cat({{1}, {0xFE, 0xFF}, Utf16Be(cyr)}), cyrUtf8},
        {Cat({{1}, Utf16Le(cyr), {0, 0}, Utf16Le(u"second")}), cyrUtf8},
        {Cat({{2}, Utf16Be(cyr)}), cyrUtf8},
        {Cat({{3}, Str(cyrUtf8), {0}}), cyrUtf8},
        {Cat({{3}, Str("bad \xFF")}), "bad \xEF\xBF\xBD"},  // broken UTF-8 repaired
        {Cat({{1}, {0xFF, 0xFE, 'A', 0, 'B'}}), "A"},     // odd byte count
    };
    for (const auto& c : cases) {
        // The tag is version 2.3 for every case, so encodings 2 and 3 are read there too, although
        // that version defines just 0 and 1.
        EXPECT_EQ(Or(ParseTag(Tag(3, 0, Frame3("TIT2", c.content))).Title), c.expected);
    }
    // An encoding byte of 4 is not known, so the frame gives no title at all instead of raw bytes.
    EXPECT_FALSE(ParseTag(Tag(3, 0, Frame3("TIT2", Cat({{4}, Str("x")})))).Title);
}

TEST(Id3v2Read, ContentTypeTexts) {
    // A number becomes a genre name whether it is bare or in leading parentheses, and text after
    // the parentheses does not change the result. 255 has no name and gives empty text. Anything
    // else is kept as written, including "(RX)" and parentheses that come later in the text.
    const std::pair<std::string, std::string> cases[] = {
        {"(17)", "Rock"}, {"(17)Rock", "Rock"}, {"17", "Rock"}, {"(255)", ""}, {"(147)", "Synthpop"},
        {"Rock", "Rock"}, {"Rock & Roll", "Rock & Roll"}, {"(RX)", "(RX)"}, {"Something (80s)", "Something (80s)"},
        {"", ""},
    };
    for (const auto& [text, genre] : cases) {
        EXPECT_EQ(Or(ParseTag(Tag(3, 0, Frame3("TCON", Latin1(text)))).GenreText), genre) << text;
    }
}

TEST(Id3v2Read, ExtendedHeadersAreSteppedOver) {
    const Bytes frames = Frame3("TIT2", Latin1("behind"));
    // In version 3 the size leaves out its own four bytes: a stated 6 means stepping over 10.
    const Bytes v3ext = Cat({BigEndian32(6), {0, 0}, BigEndian32(0)});  // size, flags, padding size
    EXPECT_EQ(Or(ParseTag(Tag(3, 0x40, Cat({v3ext, frames}))).Title), "behind");
    // In version 4 the size is syncsafe and counts itself, so the same 6 means six bytes in all.
    // Using the version 3 rule here would skip four bytes of the first frame.
    const Bytes v4ext = Cat({Syncsafe(6), {1, 0}});
    EXPECT_EQ(Or(ParseTag(Tag(4, 0x40, Cat({v4ext, Frame4("TIT2", Latin1("behind"))}))).Title), "behind");
    // an extended header larger than the tag leaves no frames
    EXPECT_FALSE(ParseTag(Tag(3, 0x40, Cat({BigEndian32(1000), frames}))).Title);
}

TEST(Id3v2Read, UnsynchronisationIsUndone) {
    // "\xFF\xE0" in a title: stored as FF 00 E0 when unsynchronised
    const Bytes stored = {0, 'a', 0xFF, 0x00, 0xE0, 'b'};
    // FF and E0 are two ISO-8859-1 characters and become two UTF-8 bytes each. The literal is
    // split before "b" because b is a hex digit and would be taken into the \xA0 escape.
    const std::string expected = "a\xC3\xBF\xC3\xA0" "b";
    // version 3: the whole tag, the frame size counting the bytes before unsynchronisation
    EXPECT_EQ(Or(ParseTag(Tag(3, 0x80, Cat({Str("TIT2"), BigEndian32(5), {0, 0}, stored}))).Title), expected);
    // version 4: per frame (flag 0x02), or every frame by the header flag
    EXPECT_EQ(Or(ParseTag(Tag(4, 0, Frame4("TIT2", stored, 0x0002))).Title), expected);
    // Here the frame size counts the six stored bytes, unlike the 5 stated in the version 3 case.
    EXPECT_EQ(Or(ParseTag(Tag(4, 0x80, Frame4("TIT2", stored))).Title), expected);
    // a data length indicator and a group byte precede the text
    EXPECT_EQ(Or(ParseTag(Tag(4, 0, Frame4("TIT2", Cat({{7}, Syncsafe(5), stored}), 0x0043))).Title), expected);
}

TEST(Id3v2Read, CompressedAndEncryptedFramesAreSkipped) {
    // The contents are ordinary readable text, so it is the flags alone that make the reader skip
    // the first two frames. A grouped frame is still read, once the group byte 9 in front of the
    // encoding byte is passed over.
    const TId3v2Tag v3 = ParseTag(Tag(3, 0, Cat({Frame3("TIT2", Latin1("zip"), 0x0080), Frame3("TPE1", Latin1("enc"), 0x0040),
                                                 Frame3("TALB", Cat({{9}, Latin1("grouped")}), 0x0020)})));
    EXPECT_FALSE(v3.Title);
    EXPECT_FALSE(v3.Artist);
    EXPECT_EQ(Or(v3.Album), "grouped");
    // Version 4 keeps these flags in other bits: 0x08 for compression, here with 0x01 for a data
    // length, and 0x04 for encryption.
    const TId3v2Tag v4 = ParseTag(Tag(4, 0, Cat({Frame4("TIT2", Latin1("zip"), 0x0009), Frame4("TPE1", Latin1("enc"), 0x0004)})));
    EXPECT_FALSE(v4.Title);
    EXPECT_FALSE(v4.Artist);
}

TEST(Id3v2Read, UnknownVersionsAndLengthsPastTheFileGiveNoValues) {
    const Bytes frames = Frame3("TIT2", Latin1("hidden"));
    TId3v2Tag tag = ParseTag(Tag(5, 0, frames));
    EXPECT_TRUE(tag.HasTag);
    EXPECT_EQ(tag.MajorVersion, 5);
    // The length is still reported for an unknown version, so the tag can be stepped over even
    // though its frames are not read.
    EXPECT_EQ(tag.TagLength, 10 + static_cast<int>(frames.size()));
    EXPECT_FALSE(tag.ValuesRead);
    EXPECT_FALSE(tag.Title);

    Bytes tooLong = Tag(3, 0, frames);
    const Bytes size = Syncsafe(100000);
    // Bytes 6 to 9 of the header hold the tag size. With 100000 there the tag would end far past
    // the file, so TagLength becomes 0 while HasTag stays true.
    std::copy(size.begin(), size.end(), tooLong.begin() + 6);
    tag = ParseTag(tooLong);
    EXPECT_TRUE(tag.HasTag);
    EXPECT_EQ(tag.TagLength, 0);
    EXPECT_FALSE(tag.Title);

    // a footer flag without a footer: the stated length runs one footer past a file that ends there
    const Bytes body = Cat({frames, Bytes(10, 0)});
    const Bytes noFooter = Tag(4, 0x10, body);
    TId3v2Tag footerless;
    // Called directly because ParseTag would add audio, and those bytes would make up for the ten
    // that the footer should take.
    EXPECT_TRUE(ParseId3v2(noFooter, static_cast<int64_t>(noFooter.size()), footerless));
    EXPECT_EQ(footerless.TagLength, 0);
}

TEST(Id3v2Read, DamagedFramesStayInsideTheTag) {
    // a frame size far past the tag: its content is what the tag holds
    Bytes runaway = Cat({Str("TIT2"), BigEndian32(0x7FFFFFFF), {0, 0}, Latin1("cut")});
    // With 2000 bytes of audio behind the tag, content bounded by the file instead of by the tag
    // would run on into the audio and not equal "cut".
    TId3v2Tag tag = ParseTag(Tag(3, 0, runaway), 2000);
    EXPECT_EQ(Or(tag.Title), "cut");
    // garbage ids end the walk
    tag = ParseTag(Tag(3, 0, Cat({Frame3("TIT2", Latin1("kept")), Str("\x01\x02\x03\x04garbage!"), Frame3("TPE1", Latin1("lost"))})));
    EXPECT_EQ(Or(tag.Title), "kept");
    // The walk does not search for a valid id after the garbage, so the artist frame behind it is
    // not found.
    EXPECT_FALSE(tag.Artist);
    // a header cut short, empty frames, a lone encoding byte
    tag = ParseTag(Tag(4, 0, Cat({Frame4("TPE1", {}), Frame4("TALB", {0}), Str("TIT2\x00\x00")})));
    // A frame with no content leaves its value absent, while one with just the encoding byte gives
    // an empty text. The last id has too few bytes after it to form a ten-byte frame header, so it
    // gives nothing.
    EXPECT_FALSE(tag.Artist);
    EXPECT_EQ(Or(tag.Album), "");
    EXPECT_FALSE(tag.Title);
    // a file holding fewer bytes than the tag claims (ParseId3v2 over a short buffer)
    const Bytes full = Tag(3, 0, Frame3("TIT2", Latin1("0123456789")));
    TId3v2Tag partial;
    // The full file size is passed, so the tag's length is accepted although the buffer lacks its
    // last four bytes. The title is cut at the end of the buffer: ten digits less four leave
    // "012345".
    EXPECT_TRUE(ParseId3v2(std::span<const uint8_t>(full).first(full.size() - 4), static_cast<int64_t>(full.size()), partial));
    EXPECT_EQ(Or(partial.Title), "012345");
}

TEST(Id3v2Read, FilesThatAreNotTagged) {
    adec_test::TempDir dir;
    TId3v2Tag tag;
    // ReadId3v2 gives false for each of these: no file, four bytes where a header needs ten, and a
    // file that does not begin with a tag.
    EXPECT_FALSE(ReadId3v2(dir.File("missing.mp3").c_str(), tag));
    adec_test::WriteText(dir.File("short.mp3"), "ID3\x03");
    EXPECT_FALSE(ReadId3v2(dir.File("short.mp3").c_str(), tag));
    adec_test::WriteFile(dir.File("plain.mp3"), FakeAudio(500));
    EXPECT_FALSE(ReadId3v2(dir.File("plain.mp3").c_str(), tag));
    EXPECT_FALSE(tag.HasTag);
}

// Tags written by mutagen's Python API and by ffmpeg, read from real MP3 files.
class Id3v2Tools : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so every test starts from a freshly written MP3 file.
    void SetUp() override {
        path_ = dir_.File("t.mp3");
        adec_test::WriteFile(path_, EncodedMp3());
    }
    // A failed read is reported but does not end the test, which then goes on with the values of
    // the returned tag.
    TId3v2Tag Read() {
        TId3v2Tag tag;
        EXPECT_TRUE(ReadId3v2(path_.c_str(), tag));
        return tag;
    }
    adec_test::TempDir dir_;
    std::string path_;
};

TEST_F(Id3v2Tools, MutagenVersionsAndEncodings) {
    const std::string title = "\xC3\xA9t\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // été Привет
    // ISO-8859-1 has no Cyrillic letters, so the encoding 0 rows use a title it can hold. Version
    // 2.3 is tried with encodings 0 and 1, version 2.4 with all four.
    struct Case {
        int version;
        int encoding;
        std::string title;
    } cases[] = {{3, 0, "Caf\xC3\xA9"}, {3, 1, title}, {4, 0, "Caf\xC3\xA9"}, {4, 1, title}, {4, 2, title}, {4, 3, title}};
    for (const auto& c : cases) {
        // The file is written anew in each round so that the tag saved in the round before is
        // gone.
        adec_test::WriteFile(path_, EncodedMp3());
        const std::string e = std::to_string(c.encoding);
        // Path and title reach the script as arguments, which keeps them out of its source text;
        // the encoding and version numbers are put into the source itself.
        ASSERT_EQ(adec_test::Run(std::string(adec_test::kPython) + " -c " + Quote(
            "import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TCON, TCOM, TDRC\n"
            "path = sys.argv[1]\nt = ID3()\n"
            "for F, v in ((TIT2, sys.argv[2]), (TPE1, 'Art'), (TALB, 'Alb'), (TRCK, '4/9'), (TCON, '(13)'),"
            " (TCOM, 'Comp'), (TDRC, '2011-02-03')):\n"
            "    t.add(F(encoding=" + e + ", text=v))\n"
            "t.save(path, v2_version=" + std::to_string(c.version) + ")\n") + " " + Quote(path_) + " " + Quote(c.title)), 0);
        const TId3v2Tag tag = Read();
        SCOPED_TRACE("v2." + std::to_string(c.version) + " encoding " + e);
        EXPECT_EQ(tag.MajorVersion, c.version);
        EXPECT_EQ(Or(tag.Title), c.title);
        EXPECT_EQ(Or(tag.Artist), "Art");
        EXPECT_EQ(Or(tag.Album), "Alb");
        EXPECT_EQ(tag.TrackNumber, 4);
        EXPECT_EQ(Or(tag.GenreText), "Pop");
        EXPECT_EQ(Or(tag.Composer), "Comp");
        EXPECT_EQ(Or(tag.YearText), "2011");  // TYER in 2.3, TDRC in 2.4
    }
}

TEST_F(Id3v2Tools, Ffmpeg) {
    for (int version : {3, 4}) {
        const std::string out = dir_.File("ff" + std::to_string(version) + ".mp3");
        // The audio is copied without encoding, and each version gets its own output file because
        // ffmpeg cannot write over its input.
        ASSERT_EQ(adec_test::Run("ffmpeg -loglevel error -y -i " + Quote(path_) + " -c copy -id3v2_version " +
                                 std::to_string(version) + " -metadata title='Ff \xC3\xA9' -metadata artist=Fa "
                                 "-metadata album=Fb -metadata track=11 -metadata date=2020 -metadata genre=Rock "
                                 "-metadata composer=Fc " + Quote(out)), 0);
        TId3v2Tag tag;
        ASSERT_TRUE(ReadId3v2(out.c_str(), tag));
        SCOPED_TRACE(version);
        EXPECT_EQ(tag.MajorVersion, version);
        EXPECT_EQ(Or(tag.Title), "Ff \xC3\xA9");
        EXPECT_EQ(Or(tag.Artist), "Fa");
        EXPECT_EQ(Or(tag.Album), "Fb");
        EXPECT_EQ(tag.TrackNumber, 11);
        EXPECT_EQ(Or(tag.YearText), "2020");
        EXPECT_EQ(Or(tag.GenreText), "Rock");
        EXPECT_EQ(Or(tag.Composer), "Fc");
    }
}

TEST(Id3v2Read, RandomDamageStaysInBounds) {
    // Valid tags of each version with bytes overwritten at random: read and carried without
    // reading outside the buffer (checked by the sanitizer build) and without a crash.
    const Bytes frames4 = Cat({Frame4("TIT2", Cat({{3}, Str("title")})), Frame4("TIPL", Cat({{1}, {0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0}})),
                               Frame4("APIC", Cat({{3}, Str("image/png"), {0, 3}, Str("d"), {0}, Bytes(40, 0xFF)}), 0x0003),
                               Frame4("COMM", Cat({{2}, Str("eng"), {0, 'x', 0, 0, 0, 'y'}}))});
    // Between them the seeds set the unsynchronisation flag, the extended header flag, both at
    // once and neither, so that damage reaches each of those paths.
    const Bytes seeds[] = {
        Tag(4, 0x80, frames4),
        Tag(4, 0x40, Cat({Syncsafe(6), {1, 0}, frames4})),
        Tag(3, 0xC0, Cat({BigEndian32(6), {0, 0}, BigEndian32(0), Frame3("TXXX", Cat({{1}, {0xFF, 0xFE, 'k', 0, 0, 0}})),
                          Frame3("TCON", Latin1("(17)")), Bytes(20, 0)})),
        Tag(2, 0, Cat({Frame2("TT2", Latin1("t")), Frame2("TCO", Latin1("(1)"))})),
    };
    // A fixed start value gives the same damage on every run, so a failure can be repeated. The
    // unsigned arithmetic wraps around, which is well defined.
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int round = 0; round < 20000; ++round) {
        // Works on a copy, so damage does not build up in the seeds. Each of the four gets 5000 of
        // the 20000 rounds.
        Bytes tag = seeds[round % 4];
        const int hits = 1 + static_cast<int>(next() % 6);
        // Overwrites one to six bytes. The new value comes from the top eight bits, since the low
        // bits of such a generator repeat after a short cycle.
        for (int h = 0; h < hits; ++h) tag[next() % tag.size()] = static_cast<uint8_t>(next() >> 24);
        // Some tags are also cut short, possibly to nothing. This has to come after the
        // overwriting, which takes a remainder by the size and would divide by zero on an empty
        // tag.
        if (next() % 4 == 0) tag.resize(next() % tag.size());
        TId3v2Tag out;
        // The stated file size is up to 63 bytes more than the buffer holds, so the parser must go
        // by the buffer's own length. The result is not checked, because damage may well leave no
        // valid header.
        ParseId3v2(tag, static_cast<int64_t>(tag.size()) + static_cast<int64_t>(next() % 64), out);
        (void)adec::id3::CarriedId3v2Frames(tag);
    }
}
