/*
 * Reads the record's tag items from an MP4 file and writes changed ones back. Each public function
 * has the box nesting checked before any items are parsed. A read by path goes through TagLib,
 * while a read with an open Mp4Reader uses ReadMp4ItemsOwn, except for files too large for a long.
 * Updates edit the file at the temporary path that ReplaceFileViaCopy supplies and report by their
 * return value whether the save succeeded.
 */
#include "aac/mp4_tags.h"

#include <id3v1genres.h>
#include <mp4atom.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <tiostream.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "aac/mp4_box_tree.h"
#include "aac/mp4_items.h"
#include "aac/mp4_reader.h"
#include "util/file_replace.h"
#include "util/text_helpers.h"

namespace adec::aac {
namespace {

// iTunes item names: title, artist, album, composer, genre (text and ID3v1 number), date, track.
const char* const kTitle = "\251nam";
const char* const kArtist = "\251ART";
const char* const kAlbum = "\251alb";
const char* const kWriter = "\251wrt";
const char* const kGenre = "\251gen";
const char* const kGenreNumber = "gnre";
const char* const kDate = "\251day";
const char* const kTrack = "trkn";

std::string Text(const TagLib::MP4::Tag& tag, const char* key) {
    if (!tag.contains(key)) return {};
    // An item may hold several values; the record takes the first, as UTF-8.
    const TagLib::StringList list = tag.item(key).toStringList();
    return list.isEmpty() ? std::string() : list.front().to8Bit(true);
}

// A text genre wins over the number. The stored number is one above the ID3v1 index, so 18 gives
// genre 17, Rock, and 0 gives no genre.
std::string Genre(const TagLib::MP4::Tag& tag) {
    std::string text = Text(tag, kGenre);
    if (!text.empty() || !tag.contains(kGenreNumber)) return text;
    const int number = tag.item(kGenreNumber).toInt();
    return number > 0 ? TagLib::ID3v1::genre(number - 1).to8Bit(true) : std::string();
}

void SetText(TagLib::MP4::Tag& tag, const char* key, const char* text) {
    // Null and empty text both remove the item, so no empty one is stored.
    if (text == nullptr || *text == '\0') {
        tag.removeItem(key);
        return;
    }
    tag.setItem(key, TagLib::StringList(TagLib::String(text, TagLib::String::UTF8)));
}

void SetTrack(TagLib::MP4::Tag& tag, uint8_t track) {
    if (track == 0) {
        tag.removeItem(kTrack);
        return;
    }
    // The item holds number and total as a pair, and the caller gives only the number. Setting
    // track 5 on 3 of 12 keeps the total and writes 5 of 12.
    const int total = tag.contains(kTrack) ? tag.item(kTrack).toIntPair().second : 0;
    tag.setItem(kTrack, TagLib::MP4::Item(static_cast<int>(track), total));
}

// TagLib 1.13 moves the entries of every chunk offset table by the count that the table's
// header states, writing one entry per count even past the table's end: a damaged count of
// 2^31 writes gigabytes into the copy. Such a table is refused before TagLib saves.
bool ChunkOffsetTablesFit(TagLib::MP4::File& file) {
    TagLib::MP4::Atoms atoms(&file);
    TagLib::MP4::Atom* moov = atoms.find("moov");
    if (moov == nullptr) return true;
    constexpr std::pair<const char*, uint64_t> kTables[] = {{"stco", 4}, {"co64", 8}};
    for (const auto& [name, entryBytes] : kTables) {
        for (TagLib::MP4::Atom* table : moov->findall(name, true)) {
            // Sixteen bytes are the box header, version and flags, and the count, which therefore
            // starts at byte 12. A shorter box has no complete count.
            if (table->length < 16) return false;
            file.seek(table->offset + 12);
            const TagLib::ByteVector count = file.readBlock(4);
            // The product is taken in 64 bits: 2^31 entries of 4 bytes make 2^33, which would wrap
            // to 0 in 32 bits and pass the test.
            if (count.size() != 4 || count.toUInt() * entryBytes > static_cast<uint64_t>(table->length - 16)) return false;
        }
    }
    return true;
}

// The record's items of a file TagLib has parsed; false when it found no tag.
bool ItemsOf(TagLib::MP4::File& file, TMp4Items& items) {
    const TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (tag == nullptr) return false;
    items.title = Text(*tag, kTitle);
    items.artist = Text(*tag, kArtist);
    items.album = Text(*tag, kAlbum);
    items.writer = Text(*tag, kWriter);
    items.genre = Genre(*tag);
    items.year = static_cast<int32_t>(util::LeadingNumber(Text(*tag, kDate)));
    // The record's track is one byte, so only the low eight bits are kept: 300 becomes 44.
    if (tag->contains(kTrack)) items.track = static_cast<uint8_t>(tag->item(kTrack).toIntPair().first & 0xFF);
    return true;
}

}  // namespace

bool ReadMp4Items(const char* path, TMp4Items& items) {
    if (!Mp4BoxTreeNests(path)) return false;
    // The false tells TagLib to leave out the audio properties, since only the tag is wanted.
    TagLib::MP4::File file(path, false);
    return ItemsOf(file, items);
}

bool ReadMp4Items(const char* path, const Mp4Reader& reader, TMp4Items& items) {
    FILE* f = reader.File();
    if (f == nullptr || !Mp4BoxTreeNests(reader)) return false;
    if (reader.FileSize() > static_cast<uint64_t>(LONG_MAX)) {
        // past what a stream position holds here: TagLib's own file stream decides
        TagLib::MP4::File file(path, false);
        return ItemsOf(file, items);
    }
    const Mp4FileBytes bytes(reader);
    return ReadMp4ItemsOwn(bytes, items);
}

bool UpdateMp4Tags(const char* path, const char* album, const char* artist, const char* writer, const char* genre,
                   const char* title, uint8_t track, int32_t year, uint32_t fields) {
    return util::ReplaceFileViaCopy(path, [&](const char* tempPath) {
        if (!Mp4BoxTreeNests(tempPath)) return false;
        TagLib::MP4::File file(tempPath, false);
        TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
        // Must come before file.save(), which is where the offset tables are rewritten.
        if (tag == nullptr || !ChunkOffsetTablesFit(file)) return false;
        // A field whose bit is not set keeps its item, whatever its argument holds.
        const auto asked = [fields](uint32_t field) { return (fields & field) != 0; };
        if (asked(ADEC_FIELD_TITLE)) SetText(*tag, kTitle, title);
        if (asked(ADEC_FIELD_ARTIST)) SetText(*tag, kArtist, artist);
        if (asked(ADEC_FIELD_ALBUM)) SetText(*tag, kAlbum, album);
        if (asked(ADEC_FIELD_COMPOSER)) SetText(*tag, kWriter, writer);
        if (asked(ADEC_FIELD_GENRE)) {
            // The numeric genre goes even when the new text is empty; otherwise Genre would fall
            // back on it and a cleared genre would reappear.
            tag->removeItem(kGenreNumber);
            SetText(*tag, kGenre, genre);
        }
        if (asked(ADEC_FIELD_TRACK)) SetTrack(*tag, track);
        if (asked(ADEC_FIELD_YEAR)) {
            // Year 0 becomes empty text, which makes SetText remove the date.
            const std::string date = year != 0 ? std::to_string(year) : std::string();
            SetText(*tag, kDate, date.c_str());
        }
        return file.save();
    });
}

}  // namespace adec::aac
