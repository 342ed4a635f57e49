// ID3v1: the block layout, the genre table and lookup, tags from id3v2 and lame, writes read by mutagen.
#include <gtest/gtest.h>

#include <cstring>

#include "id3/id3_writer.h"
#include "id3/id3v1.h"
#include "id3_fixtures.h"

using namespace adec::id3;
using namespace id3_test;
using adec_test::Quote;

namespace {

// Builds a 128-byte block with "TAG" at 0, the title at 3, the comment at 97 and the genre at 127;
// artist, album and year stay zero. The comment fills bytes 97 to 126, so b125 and b126 must be
// set after it: they overwrite its last two characters, the 'x' and the 'y'.
Bytes Block(const std::string& title, uint8_t b125 = 0, uint8_t b126 = 0, uint8_t genre = 255) {
    Bytes b(128, 0);
    std::memcpy(b.data(), "TAG", 3);
    // A title over 30 bytes is cut so that it cannot run into the artist field at 33. A shorter
    // one leaves zero bytes behind it as padding.
    std::memcpy(b.data() + 3, title.data(), std::min<size_t>(title.size(), 30));
    std::memcpy(b.data() + 97, "0123456789012345678901234567xy", 30);
    b[125] = b125;
    b[126] = b126;
    b[127] = genre;
    return b;
}

// The span has a fixed extent of 128, so the block handed in must hold at least that many bytes.
TId3v1Tag Parse(const Bytes& block) {
    TId3v1Tag tag;
    ParseId3v1(std::span<const uint8_t, 128>(block.data(), 128), tag);
    return tag;
}

}  // namespace

// Both kinds of padding, zero bytes and spaces, are cut from the end. Thirty spaces still leave
// one, because trimming stops at the first byte, while thirty zero bytes give an empty string.
TEST(Id3v1, FieldsAreTrimmedButKeepTheirFirstByte) {
    struct Case {
        std::string field;
        std::string expected;
    } cases[] = {
        {"Hello" + std::string(25, '\0'), "Hello"},
        {"Hello" + std::string(25, ' '), "Hello"},
        {"Caf\xE9", "Caf\xE9"},
        {std::string(30, ' '), " "},
        {std::string(30, '\0'), ""},
        {std::string(30, 'x'), std::string(30, 'x')},
    };
    for (const auto& c : cases) {
        const TId3v1Tag tag = Parse(Block(c.field));
        EXPECT_EQ(tag.HasTag, 1);
        EXPECT_EQ(std::string(tag.Title), c.expected);
    }
    // The field itself keeps the raw byte E9; the conversion to the two UTF-8 bytes C3 A9 happens
    // in Id3v1Utf8.
    EXPECT_EQ(Id3v1Utf8(Parse(Block("Caf\xE9")).Title), "Caf\xC3\xA9");
}

TEST(Id3v1, VersionOneOneCarriesATrackByte) {
    // A zero in byte 125 followed by a non-zero byte 126 makes 7 the track number, and the comment
    // then ends after 28 characters.
    TId3v1Tag tag = Parse(Block("t", 0, 7, 17));
    EXPECT_EQ(tag.Version, 2);
    EXPECT_EQ(tag.Track, 7);
    EXPECT_EQ(std::string(tag.Comment), "0123456789012345678901234567");
    EXPECT_STREQ(Id3v1GenreName(tag), "Rock");

    // With both bytes zero there is no track, so the tag stays at version 1.
    tag = Parse(Block("t", 0, 0));
    EXPECT_EQ(tag.Version, 1);
    EXPECT_EQ(tag.Track, 0);
    // A non-zero byte 125 is comment text here: all 30 characters belong to the comment, up to
    // "xy".
    tag = Parse(Block("t", 'x', 'y'));
    EXPECT_EQ(tag.Version, 1);
    EXPECT_EQ(std::string(tag.Comment), "0123456789012345678901234567xy");

    // The value 0x1A in byte 125 is accepted before a track as well, but not when byte 126 holds
    // 0x1A too.
    EXPECT_EQ(Parse(Block("t", 0x1A, 3)).Version, 2);
    EXPECT_EQ(Parse(Block("t", 0x1A, 0x1A)).Version, 1);

    Bytes untagged = Block("t");
    // One wrong byte in the "TAG" marker is enough for the block to count as untagged.
    untagged[0] = 'X';
    tag = Parse(untagged);
    EXPECT_EQ(tag.HasTag, 0);
    EXPECT_EQ(tag.Genre, 255);
}

TEST(Id3v1, GenreNamesAndLookup) {
    TId3v1Tag tag;
    // Index 147 still has a name and 148 has none. An index without a name gives an empty string
    // and not a null pointer, which EXPECT_STREQ tells apart.
    const std::pair<int, const char*> names[] = {{0, "Blues"}, {17, "Rock"}, {147, "Synthpop"}, {148, ""}, {255, ""}};
    for (const auto& [genre, name] : names) {
        tag.Genre = static_cast<uint8_t>(genre);
        EXPECT_STREQ(Id3v1GenreName(tag), name);
    }
    // A full name gets its own index, so "Rock & Roll" is 78 although it begins with "Rock".
    // Otherwise a shared beginning is enough in both directions: "Rock Opera" starts with a name
    // and "Roc" is the start of one, and both give 17. Case counts, and empty text gives -1
    // although it could begin any name.
    const std::pair<const char*, int> lookups[] = {
        {"Rock", 17},        {"Rock & Roll", 78},   {"Synthpop", 147}, {"Punk Rock", 121},
        {"Rock Opera", 17},  {"Roc", 17},           {"rock", -1},      {"", -1},
        {"Zydeco", -1},      {"Hip-Hop", 7},
    };
    for (const auto& [text, index] : lookups) EXPECT_EQ(Id3GenreIndex(text), index) << text;
}

TEST(Id3v1, SettersStoreIsoLatin1CutToTheField) {
    TId3v1Tag tag;
    // Forty characters are cut to the 30 the field holds, and the result still reads as a
    // terminated string.
    SetId3v1Title(tag, std::string(40, 'a'));
    EXPECT_EQ(std::string(tag.Title), std::string(30, 'a'));
    SetId3v1Artist(tag, "Caf\xC3\xA9 \xD0\x96");  // é, then a Cyrillic letter outside ISO-8859-1
    EXPECT_EQ(std::string(tag.Artist), "Caf\xE9 ?");
    // The year field holds four characters, so the fifth digit is dropped.
    SetId3v1Year(tag, "20245");
    EXPECT_EQ(std::string(tag.Year), "2024");
    // Trailing spaces go when the value is stored, just as they do when a block is parsed.
    SetId3v1Album(tag, "x   ");
    EXPECT_EQ(std::string(tag.Album), "x");
}

TEST(Id3v1, ReadsTagsOfId3v2ToolAndLame) {
    adec_test::TempDir dir;
    const std::string a = dir.File("a.mp3");
    adec_test::WriteFile(a, EncodedMp3());
    // The -1 option makes the tool write an ID3v1 tag alone. Track 5 is what makes the tag read
    // back as version 2.
    ASSERT_EQ(adec_test::Run("id3v2 -1 -t 'Tool Title' -a 'Tool Artist' -A 'Tool Album' -y 1987 -T 5 -g 17 " +
                             Quote(a) + " >/dev/null"), 0);
    TId3v1Tag tag;
    ASSERT_TRUE(ReadId3v1(a.c_str(), tag));
    EXPECT_EQ(tag.HasTag, 1);
    EXPECT_EQ(std::string(tag.Title), "Tool Title");
    EXPECT_EQ(std::string(tag.Artist), "Tool Artist");
    EXPECT_EQ(std::string(tag.Album), "Tool Album");
    EXPECT_EQ(std::string(tag.Year), "1987");
    EXPECT_EQ(tag.Version, 2);
    EXPECT_EQ(tag.Track, 5);
    EXPECT_EQ(tag.Genre, 17);

    const std::string b = dir.File("b.mp3");
    adec_test::SynthWav(dir.File("b.wav"), 0.5, 44100, 1);
    // No track number is passed, so the tag reads as version 1. The same tag object is used again,
    // so this read must replace what the first file left, such as Version 2 and Track 5.
    ASSERT_EQ(adec_test::Run("lame --quiet --id3v1-only --tt 'Lame T' --ta 'Lame A' --tl 'Lame B' --ty 2001 "
                             "--tc 'a comment' --tg Jazz " + Quote(dir.File("b.wav")) + " " + Quote(b)), 0);
    ASSERT_TRUE(ReadId3v1(b.c_str(), tag));
    EXPECT_EQ(std::string(tag.Title), "Lame T");
    EXPECT_EQ(std::string(tag.Comment), "a comment");
    EXPECT_EQ(tag.Version, 1);
    EXPECT_EQ(tag.Genre, 8);

    // The return value says whether the file could be read, not whether it is tagged. A missing
    // file gives false; three bytes cannot hold a block, yet give true with HasTag reset to 0.
    EXPECT_FALSE(ReadId3v1(dir.File("missing.mp3").c_str(), tag));
    adec_test::WriteText(dir.File("short.mp3"), "TAG");
    EXPECT_TRUE(ReadId3v1(dir.File("short.mp3").c_str(), tag));
    EXPECT_EQ(tag.HasTag, 0);
}

TEST(Id3v1, WriteAppendsOrReplacesAndMutagenReadsIt) {
    adec_test::TempDir dir;
    const std::string path = dir.File("a.mp3");
    const Bytes audio = FakeAudio(3000);
    adec_test::WriteFile(path, audio);
    TId3v1Tag tag;
    SetId3v1Title(tag, "Caf\xC3\xA9");
    SetId3v1Artist(tag, "Artist");
    SetId3v1Year(tag, "1999");
    // 200 does not fit a signed byte, so this also checks that the track is handled as unsigned.
    tag.Track = 200;
    tag.Genre = 17;
    ASSERT_TRUE(WriteId3v1(path.c_str(), tag));
    Bytes written = adec_test::ReadFile(path);
    // The first write finds no tag at the end, so the file grows from 3000 to 3128 bytes with the
    // audio in front unchanged.
    ASSERT_EQ(written.size(), audio.size() + 128);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), written.begin()));
    // An independent reader gets just the last 128 bytes, so a block that is misplaced or laid out
    // wrongly would show here.
    const std::string read = Mutagen(path,
        "from mutagen.id3 import ParseID3v1\n"
        "f = ParseID3v1(open(path, 'rb').read()[-128:])\n"
        "print(f['TIT2'].text[0], f['TPE1'].text[0], f['TDRC'].text[0], f['TRCK'].text[0], f['TCON'].genres[0])\n");
    EXPECT_EQ(read, "Caf\xC3\xA9 Artist 1999 200 Rock\n");

    SetId3v1Title(tag, "Second");
    // Without a track the block goes back to version 1, which the last check reads from the file.
    tag.Track = 0;
    ASSERT_TRUE(WriteId3v1(path.c_str(), tag));
    written = adec_test::ReadFile(path);
    ASSERT_EQ(written.size(), audio.size() + 128);  // replaced, not appended
    TId3v1Tag back;
    ASSERT_TRUE(ReadId3v1(path.c_str(), back));
    EXPECT_EQ(std::string(back.Title), "Second");
    EXPECT_EQ(back.Version, 1);
}
