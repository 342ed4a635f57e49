#pragma once
// The 128-byte ID3v1 / ID3v1.1 tag at the end of a file, and the genre table it indexes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_reader.h"

namespace adec::id3 {

inline constexpr int kId3v1Size = 128;
inline constexpr int kId3GenreCount = 148;
inline constexpr uint8_t kNoGenre = 255;

extern const char* const Id3Genres[kId3GenreCount];

// The fields as stored in the file: single-byte (ISO-8859-1) text, zero-terminated.
struct TId3v1Tag {
    uint8_t HasTag = 0;
    uint8_t Version = 1;  // 1: version 1.0, 2: version 1.1 (with a track byte)
    char Title[31] = {};
    char Artist[31] = {};
    char Album[31] = {};
    char Year[5] = {};
    char Comment[31] = {};
    uint8_t Track = 0;
    uint8_t Genre = kNoGenre;
};

void ResetId3v1(TId3v1Tag& tag);
// True when the file could be opened for reading, tagged or not.
bool ReadId3v1(const char* path, TId3v1Tag& tag);
// The same from a file already open.
bool ReadId3v1(platform::FileReader& file, TId3v1Tag& tag);
// Reads a tag from the last 128 bytes of a file; an untagged block leaves the tag reset.
void ParseId3v1(std::span<const uint8_t, kId3v1Size> block, TId3v1Tag& tag);
// The 128 bytes that WriteId3v1 stores.
void BuildId3v1Block(const TId3v1Tag& tag, std::span<uint8_t, kId3v1Size> block);

// Setters take UTF-8 text, store it as ISO-8859-1 ('?' for other characters), cut to the field.
void SetId3v1Title(TId3v1Tag& tag, std::string_view utf8);
void SetId3v1Artist(TId3v1Tag& tag, std::string_view utf8);
void SetId3v1Album(TId3v1Tag& tag, std::string_view utf8);
void SetId3v1Year(TId3v1Tag& tag, std::string_view utf8);

// Id3Genres[genre] for 0 to 147, the empty text otherwise.
const char* Id3v1GenreName(const TId3v1Tag& tag);
// A field's text converted to UTF-8.
std::string Id3v1Utf8(const char* field);

// Index 0 to 147 of a genre name, or -1. An exact match wins; otherwise the first name that
// agrees with the text over the shorter of the two lengths. The empty text names no genre.
int Id3GenreIndex(std::string_view text);

}  // namespace adec::id3
