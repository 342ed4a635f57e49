/*
 * Converts metadata records between the narrow UTF-8 form and the wide UTF-16 form and checks each
 * field, then does the same for file paths. Records are first filled with a known byte, so a field
 * that was missed or overrun shows in the result. The limits tested are those of the narrow side,
 * counted in bytes with room for the terminator: text that is too long is cut at a whole
 * character, but a path is refused.
 */
#include "facade/record_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace adec::facade;

// Takes the text up to the first zero unit, so the size of the result shows where the converter
// put the terminator.
template <size_t N>
std::u16string Wide(const adec_char16 (&f)[N]) {
    return std::u16string(f, std::char_traits<char16_t>::length(f));
}

TEST(RecordConvert, NarrowToWideCopiesEveryFieldOfTheTable) {
    TMetaData n;
    std::memset(&n, 0, sizeof n);
    std::strcpy(n.Title, "Caf\xC3\xA9");
    // One character outside the basic plane: four bytes in UTF-8, a surrogate pair of two units in
    // UTF-16.
    std::strcpy(n.Artist, "\xF0\x9F\x8E\xB5");
    std::strcpy(n.Album, "Album");
    std::strcpy(n.Genre, "Rock");
    std::strcpy(n.Composer, "Bach");
    std::strcpy(n.FormatName, "Ogg");
    n.Year = 70000;  // low 16 bits only: 4464
    n.Bitrate = 65536 + 128;
    n.Track = 7;
    n.Duration = 239;
    n.FileSize = 123456;
    n.CodecType = 5;
    n.BitrateMode = 2;
    n.Channels = 2;
    n.SampleRate = 44100;
    n.BitsPerSample = 16;
    n.QualityClass = 3;
    TMetaDataW w;
    std::memset(&w, 0, sizeof w);
    w.FilePath[0] = u'p';
    NarrowToWide(n, &w);
    EXPECT_EQ(Wide(w.Title), u"Caf\u00E9");
    EXPECT_EQ(Wide(w.Artist), u"\U0001F3B5");
    EXPECT_EQ(Wide(w.Album), u"Album");
    EXPECT_EQ(Wide(w.Genre), u"Rock");
    EXPECT_EQ(Wide(w.Composer), u"Bach");
    EXPECT_EQ(Wide(w.FormatName), u"Ogg");
    EXPECT_EQ(w.Year, 4464);
    EXPECT_EQ(w.Bitrate, 128);
    EXPECT_EQ(w.Track, 7);
    EXPECT_EQ(w.Duration, 239);
    EXPECT_EQ(w.FileSize, 123456);
    EXPECT_EQ(w.CodecType, 5);
    EXPECT_EQ(w.BitrateMode, 2);
    EXPECT_EQ(w.Channels, 2);
    EXPECT_EQ(w.SampleRate, 44100);
    EXPECT_EQ(w.BitsPerSample, 16);
    EXPECT_EQ(w.QualityClass, 3);
    EXPECT_EQ(w.FilePath[0], u'p');  // the path has no narrow source here
}

TEST(RecordConvert, NarrowTextWithoutTerminatorStaysInItsField) {
    TMetaData n;
    std::memset(&n, 'x', sizeof n);  // no terminators anywhere
    TMetaDataW w;
    std::memset(&w, 0, sizeof w);
    NarrowToWide(n, &w);
    // The narrow field's size is the only bound here. A read past it would find more x's in the
    // next field and give a longer text.
    EXPECT_EQ(Wide(w.Title).size(), 128u);
    EXPECT_EQ(Wide(w.Genre).size(), 64u);
}

TEST(RecordConvert, WideTagsToNarrowBoundsAndSignExtends) {
    TMetaDataW w;
    std::memset(&w, 0, sizeof w);
    for (int i = 0; i < 200; ++i) w.Title[i] = u'a';
    for (int i = 0; i < 100; ++i) w.Genre[i] = u'\u00E9';  // 2 bytes each in UTF-8
    w.Year = -2;
    w.Track = 200;
    TMetaData n;
    std::memset(&n, 0, sizeof n);
    WideTagsToNarrow(w, &n);
    EXPECT_EQ(std::string(n.Title), std::string(127, 'a'));
    // A 64-byte field leaves 63 for text, and 32 characters would need 64.
    EXPECT_EQ(std::strlen(n.Genre), 62u);  // 31 whole characters; the 32nd would split
    // The 16-bit year must widen with its sign; otherwise -2 would arrive as 65534.
    EXPECT_EQ(n.Year, -2);
    EXPECT_EQ(n.Track, 200);
    EXPECT_STREQ(n.Artist, "");
}

TEST(RecordConvert, PathsThatDoNotFitAreRefused) {
    TMetaDataW w;
    std::memset(&w, 0, sizeof w);
    char path[kPathBytes];
    for (int i = 0; i < 255; ++i) w.FilePath[i] = u'p';
    EXPECT_TRUE(WidePathToNarrow(w, path));
    EXPECT_EQ(std::strlen(path), 255u);
    w.FilePath[255] = u'p';
    EXPECT_FALSE(WidePathToNarrow(w, path));
    // A refusal also empties the output, so the path from the successful call before does not
    // linger.
    EXPECT_STREQ(path, "");
    w.FilePath[255] = 0;
    w.FilePath[254] = u'\u00E9';  // 254 + 2 bytes
    EXPECT_FALSE(WidePathToNarrow(w, path));

    char field[256];
    std::memset(field, 'q', sizeof field);
    EXPECT_FALSE(CopyPathField(field, path));  // no terminator inside the field
    field[255] = 0;
    EXPECT_TRUE(CopyPathField(field, path));
    EXPECT_EQ(std::strlen(path), 255u);
}

}  // namespace
