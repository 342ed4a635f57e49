/*
 * Converts between the 128-byte ID3v1 block and TId3v1Tag, and between genre names and their
 * numbers. The structure keeps text in the block's own single-byte encoding; conversion to and
 * from UTF-8 happens only in the setters and Id3v1Utf8. Readers reset the structure before
 * anything else, so after a failed read or an untagged file it holds the defaults and not an
 * earlier file's values. Parsing and building share the offsets below, which must stay in step
 * with the ranges in KeepUnaskedId3v1Fields.
 */
#include "id3/id3v1.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/utf.h"
#include "util/file_helpers.h"
#include "util/text_helpers.h"

namespace adec::id3 {

// A name's position is the number stored in the tag, so 17 is "Rock" and the order must not
// change. The array has a fixed size: removing an entry would leave a null pointer at the end,
// which Id3GenreIndex would then read as a string.
const char* const Id3Genres[kId3GenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progessive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Trash Metal", "Anime", "JPop", "Synthpop",
};

namespace {

// The fields lie back to back after the three bytes of "TAG": 3 + 30 = 33, 33 + 30 = 63, 63 + 30 =
// 93, 93 + 4 = 97, and 97 + 30 = 127, where the genre byte stands.
constexpr int kTitleAt = 3;
constexpr int kArtistAt = 33;
constexpr int kAlbumAt = 63;
constexpr int kYearAt = 93;
constexpr int kCommentAt = 97;
constexpr int kTextWidth = 30;
constexpr int kYearWidth = 4;
// With a track number the comment ends at 97 + 28 = 125, leaving byte 125 as the marker and 126
// for the number.
constexpr int kShortCommentWidth = 28;

// A trimmed copy of a fixed-width field: trailing bytes 0 to 32 dropped, the first byte kept.
template <size_t N>
void CopyField(const uint8_t* source, int width, char (&field)[N]) {
    static_assert(N >= 2);
    char buffer[kTextWidth + 1];
    std::memcpy(buffer, source, static_cast<size_t>(width));
    // A field filled to its full width has no zero in the file, so one is added here. The width
    // may be at most kTextWidth, or the buffer overflows.
    buffer[width] = '\0';
    util::CopyTrimmed(buffer, field, width - 1);
}

template <size_t N>
void SetField(char (&field)[N], std::string_view utf8) {
    std::string latin1 = platform::Utf8ToLatin1(utf8);
    // Each character is one byte after the conversion, so the cut cannot split one. A title keeps
    // at most 30 characters, which leaves room for the final zero.
    if (latin1.size() > N - 1) latin1.resize(N - 1);
    // The call below passes the index of the last character, which would be -1 for empty text.
    if (latin1.empty()) {
        field[0] = '\0';
        return;
    }
    util::CopyTrimmed(latin1.c_str(), field, static_cast<int>(latin1.size()) - 1);
}

void PutField(uint8_t* at, const char* text, size_t width) {
    // No final zero is copied: a text of full width fills the field, and a shorter one is followed
    // by the zeros BuildId3v1Block has already set.
    std::memcpy(at, text, strnlen(text, width));
}

}  // namespace

void ResetId3v1(TId3v1Tag& tag) { tag = TId3v1Tag{}; }

void ParseId3v1(std::span<const uint8_t, kId3v1Size> block, TId3v1Tag& tag) {
    ResetId3v1(tag);
    const uint8_t* b = block.data();
    if (std::memcmp(b, "TAG", 3) != 0) return;
    tag.HasTag = 1;
    // Byte 125 marks a track number in byte 126 when it is 0 or 0x1A and the next byte differs
    // from it. So 0 then 7 is track 7, while 0 then 0 belongs to a 30-byte comment.
    const bool v11 = (b[125] == 0 && b[126] != 0) || (b[125] == 0x1A && b[126] != 0x1A);
    tag.Version = v11 ? 2 : 1;
    CopyField(b + kTitleAt, kTextWidth, tag.Title);
    CopyField(b + kArtistAt, kTextWidth, tag.Artist);
    CopyField(b + kAlbumAt, kTextWidth, tag.Album);
    CopyField(b + kYearAt, kYearWidth, tag.Year);
    if (v11) {
        CopyField(b + kCommentAt, kShortCommentWidth, tag.Comment);
        tag.Track = b[126];
    } else {
        CopyField(b + kCommentAt, kTextWidth, tag.Comment);
    }
    tag.Genre = b[127];
}

bool ReadId3v1(const char* path, TId3v1Tag& tag) {
    ResetId3v1(tag);
    platform::FileReader file;
    return path != nullptr && file.Open(path) && ReadId3v1(file, tag);
}

bool ReadId3v1(platform::FileReader& file, TId3v1Tag& tag) {
    ResetId3v1(tag);
    uint8_t block[kId3v1Size];
    const int64_t size = file.Size();
    if (size < 0) return false;
    // A file too short for a tag is a successful read of an untagged file. Callers must look at
    // HasTag to tell the two apart.
    if (size < kId3v1Size || !file.Seek(size - kId3v1Size)) return true;  // shorter than a tag
    if (file.Read(block, sizeof block) != static_cast<int64_t>(sizeof block)) return true;
    ParseId3v1(std::span<const uint8_t, kId3v1Size>(block, kId3v1Size), tag);
    return true;
}

void BuildId3v1Block(const TId3v1Tag& tag, std::span<uint8_t, kId3v1Size> block) {
    uint8_t* b = block.data();
    std::memset(b, 0, kId3v1Size);
    std::memcpy(b, "TAG", 3);
    PutField(b + kTitleAt, tag.Title, kTextWidth);
    PutField(b + kArtistAt, tag.Artist, kTextWidth);
    PutField(b + kAlbumAt, tag.Album, kTextWidth);
    PutField(b + kYearAt, tag.Year, kYearWidth);
    // A track number takes the last two comment bytes, so a 30-character comment loses two
    // characters when a track is set. Version is not consulted here.
    PutField(b + kCommentAt, tag.Comment, tag.Track != 0 ? kShortCommentWidth : kTextWidth);
    if (tag.Track != 0) {
        b[125] = 0;
        b[126] = tag.Track;
    }
    b[127] = tag.Genre;
}

void SetId3v1Title(TId3v1Tag& tag, std::string_view utf8) { SetField(tag.Title, utf8); }
void SetId3v1Artist(TId3v1Tag& tag, std::string_view utf8) { SetField(tag.Artist, utf8); }
void SetId3v1Album(TId3v1Tag& tag, std::string_view utf8) { SetField(tag.Album, utf8); }
void SetId3v1Year(TId3v1Tag& tag, std::string_view utf8) { SetField(tag.Year, utf8); }

const char* Id3v1GenreName(const TId3v1Tag& tag) {
    return tag.Genre < kId3GenreCount ? Id3Genres[tag.Genre] : "";
}

std::string Id3v1Utf8(const char* field) { return platform::Latin1ToUtf8(field); }

int Id3GenreIndex(std::string_view text) {
    // Without this test the second loop would compare zero characters and match the first genre.
    if (text.empty()) return -1;
    for (int i = 0; i < kId3GenreCount; ++i) {
        if (text == Id3Genres[i]) return i;
    }
    // This pass runs only after the exact one has failed, or "Rock & Roll" would stop at "Rock"
    // (17) before reaching its own entry, 78. "Met" finds "Metal" and "Rocksteady" finds "Rock".
    // Case counts, so "rock" gives -1.
    for (int i = 0; i < kId3GenreCount; ++i) {
        const std::string_view name = Id3Genres[i];
        const size_t n = std::min(text.size(), name.size());
        if (text.substr(0, n) == name.substr(0, n)) return i;
    }
    return -1;
}

}  // namespace adec::id3
