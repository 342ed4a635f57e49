/*
 * Moves tag values between a file's ID3 tags and the metadata record. Reading tries the ID3v2 tag
 * first and turns to ID3v1 only when no ID3v2 tag is found, so the values of the two are never
 * mixed. Writing reads both old tags to learn which are there, fills one structure for each from
 * the record, and hands them to WriteId3Tags, which replaces the file once. The record has
 * fixed-size text fields and a numeric year, so the helpers convert between those and the tags'
 * strings.
 */
#include "id3/id3_record.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "id3/id3_writer.h"
#include "id3/id3v1.h"
#include "id3/id3v2.h"
#include "platform/utf.h"
#include "util/text_helpers.h"

namespace adec::id3 {
namespace {

template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    // strnlen stops at the end of the array, so a field filled to its last byte without a zero is
    // still read within bounds. The view points into the record and must not outlive it.
    return std::string_view(field, strnlen(field, N));
}

template <size_t N>
void CopyIfPresent(char (&field)[N], const std::optional<std::string>& text) {
    // An absent value leaves the record's field alone; a present but empty one is still copied.
    if (text) platform::CopyUtf8Field(field, N, *text);
}

// The number formed by the decimal digits at the start of the first `limit` characters.
int32_t LeadingYear(std::string_view text, size_t limit) {
    // With a limit of 4, "2004-05-17" gives 2004; text that does not start with a digit gives 0.
    int32_t year = 0;
    for (size_t i = 0; i < text.size() && i < limit && text[i] >= '0' && text[i] <= '9'; ++i) {
        year = year * 10 + (text[i] - '0');
    }
    return year;
}

void TakeId3v2(const TId3v2Tag& tag, TMetaData* meta) {
    if (!tag.ValuesRead) return;  // a tag of an unknown version gives no values
    CopyIfPresent(meta->Album, tag.Album);
    CopyIfPresent(meta->Artist, tag.Artist);
    CopyIfPresent(meta->Genre, tag.GenreText);
    CopyIfPresent(meta->Title, tag.Title);
    if (tag.YearText && !tag.YearText->empty()) meta->Year = LeadingYear(*tag.YearText, 4);
    meta->Track = static_cast<uint8_t>(tag.TrackNumber & 0xFF);
    CopyIfPresent(meta->Composer, tag.Composer);
}

void TakeId3v1(const TId3v1Tag& tag, TMetaData* meta) {
    platform::CopyUtf8Field(meta->Album, sizeof meta->Album, Id3v1Utf8(tag.Album));
    platform::CopyUtf8Field(meta->Artist, sizeof meta->Artist, Id3v1Utf8(tag.Artist));
    platform::CopyUtf8Field(meta->Title, sizeof meta->Title, Id3v1Utf8(tag.Title));
    platform::CopyUtf8Field(meta->Genre, sizeof meta->Genre, Id3v1GenreName(tag));
    meta->Year = LeadingYear(tag.Year, sizeof tag.Year);
    meta->Track = tag.Track;
}

// Year 0 stands for no year: its empty text makes AppendTextFrame write no year frame and clears
// the ID3v1 year.
std::string YearText(int32_t year) { return year == 0 ? std::string() : std::to_string(year); }

// The fields named in `fields`; the block's other fields keep their old bytes.
void FillId3v1(const TMetaData* meta, uint32_t fields, TId3v1Tag& tag) {
    if (fields & ADEC_FIELD_ALBUM) SetId3v1Album(tag, FieldText(meta->Album));
    if (fields & ADEC_FIELD_ARTIST) SetId3v1Artist(tag, FieldText(meta->Artist));
    if (fields & ADEC_FIELD_TITLE) SetId3v1Title(tag, FieldText(meta->Title));
    if (fields & ADEC_FIELD_GENRE) {
        const int genre = Id3GenreIndex(FieldText(meta->Genre));
        // A name that matches nothing in the genre table has no ID3v1 number, so 255 is stored.
        tag.Genre = genre < 0 ? kNoGenre : static_cast<uint8_t>(genre);
    }
    if (fields & ADEC_FIELD_YEAR) SetId3v1Year(tag, YearText(meta->Year));
    if (fields & ADEC_FIELD_TRACK) tag.Track = meta->Track;
}

// The values of the fields named in `fields`; the frames of the others are carried from the old tag.
void FillId3v2(const TMetaData* meta, uint32_t fields, TId3v2Tag& tag) {
    if (fields & ADEC_FIELD_TITLE) tag.Title = std::string(FieldText(meta->Title));
    if (fields & ADEC_FIELD_ARTIST) tag.Artist = std::string(FieldText(meta->Artist));
    if (fields & ADEC_FIELD_ALBUM) tag.Album = std::string(FieldText(meta->Album));
    if (fields & ADEC_FIELD_TRACK) tag.TrackNumber = meta->Track;
    if (fields & ADEC_FIELD_YEAR) tag.YearText = YearText(meta->Year);
    if (fields & ADEC_FIELD_GENRE) tag.GenreText = std::string(FieldText(meta->Genre));
    if (fields & ADEC_FIELD_COMPOSER) tag.Composer = std::string(FieldText(meta->Composer));
}

}  // namespace

bool ReadId3TagsInto(const char* path, TMetaData* meta) {
    TId3v2Tag v2;
    if (ReadId3v2(path, v2)) {
        TakeId3v2(v2, meta);
        return true;
    }
    TId3v1Tag v1;
    if (!ReadId3v1(path, v1) || !v1.HasTag) return false;
    TakeId3v1(v1, meta);
    return true;
}

bool WriteId3TagsFrom(const char* path, const TMetaData* meta, uint32_t fields) {
    TId3v1Tag v1;
    TId3v2Tag v2;
    // An untagged file still reads as true here, so false means that the file could not be opened
    // or measured.
    if (!ReadId3v1(path, v1)) return false;
    const bool hasV1 = v1.HasTag != 0;
    const bool hasV2 = ReadId3v2(path, v2);
    const bool writeV1 = hasV1 || !hasV2;
    const bool writeV2 = hasV2 || !hasV1;
    if (!hasV1) ResetId3v1(v1);
    FillId3v1(meta, fields, v1);
    // This starts empty instead of from v2: WriteId3Tags carries the old frames of the fields not
    // asked for, and a value set here as well would give those fields a second frame.
    TId3v2Tag values;
    FillId3v2(meta, fields, values);
    // a user giving one number means that number; the old total stays (the record holds none)
    if ((fields & ADEC_FIELD_TRACK) != 0) values.TrackText = util::TrackTextKeepingTotal(meta->Track, v2.TrackText.value_or(""));
    return WriteId3Tags(path, writeV1 ? &v1 : nullptr, writeV2 ? &values : nullptr, fields);
}

}  // namespace adec::id3
