#include "aac/mp4_tags.h"

#include <id3v1genres.h>
#include <mp4atom.h>
#include <mp4file.h>
#include <mp4tag.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/types.h>
#include <string_view>
#include <utility>

#include "aac/mp4_box_tree.h"
#include "util/endian.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"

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
    const TagLib::StringList list = tag.item(key).toStringList();
    return list.isEmpty() ? std::string() : list.front().to8Bit(true);
}

std::string Genre(const TagLib::MP4::Tag& tag) {
    std::string text = Text(tag, kGenre);
    if (!text.empty() || !tag.contains(kGenreNumber)) return text;
    const int number = tag.item(kGenreNumber).toInt();
    return number > 0 ? TagLib::ID3v1::genre(number - 1).to8Bit(true) : std::string();
}

// The leading decimal number of a text ("2007-05-01" gives 2007); 0 when it has none.
int32_t LeadingNumber(const std::string& text) {
    int64_t v = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100000000; ++i) v = v * 10 + (text[i] - '0');
    return static_cast<int32_t>(v);
}

void SetText(TagLib::MP4::Tag& tag, const char* key, const char* text) {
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
            if (table->length < 16) return false;
            file.seek(table->offset + 12);
            const TagLib::ByteVector count = file.readBlock(4);
            if (count.size() != 4 || count.toUInt() * entryBytes > static_cast<uint64_t>(table->length - 16)) return false;
        }
    }
    return true;
}

// The boxes TagLib descends into, and the bytes before their first child.
struct Container {
    const char* name;
    uint64_t skip;
};
constexpr Container kContainers[] = {{"moov", 0}, {"udta", 0}, {"meta", 4}, {"ilst", 0}, {"trak", 0}, {"mdia", 0},
                                     {"minf", 0}, {"stbl", 0}, {"moof", 0}, {"traf", 0}, {"stsd", 8}};

// A meta box written without version and flags (older writers) has its first child right
// after its header; TagLib tells it by that child's type, and so does this walk.
uint64_t MetaSkip(FILE* file, uint64_t afterHeader) {
    uint8_t child[8];
    if (fseeko(file, static_cast<off_t>(afterHeader), SEEK_SET) != 0 || std::fread(child, 1, 8, file) != 8) return 4;
    for (const char* type : {"hdlr", "ilst", "mhdr", "ctry", "lang"}) {
        if (std::memcmp(child + 4, type, 4) == 0) return 0;
    }
    return 4;
}

const Container* FindContainer(const uint8_t* type) {
    for (const Container& c : kContainers) {
        if (std::memcmp(c.name, type, 4) == 0) return &c;
    }
    return nullptr;
}

// Every box in [begin, end), and every child of the containers among them, lies inside its
// parent (a size of 0 runs to the parent's end). TagLib keeps box offsets in a long, so on a
// 32-bit build a box claiming 2 GB wraps its bounds check round and TagLib then reads or
// rewrites gigabytes; such a file is refused before TagLib sees it.
bool BoxesFit(FILE* file, uint64_t begin, uint64_t end, int depth) {
    if (depth >= kMaxMp4BoxDepth) return false;  // depth counts from 0 at the top level
    uint64_t offset = begin;
    while (offset < end) {
        uint8_t header[16];
        const size_t want = end - offset >= 16 ? 16 : static_cast<size_t>(end - offset);
        if (want < 8) return true;  // a short tail, such as the zero word that may end a udta list
        if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
            std::fread(header, 1, want, file) != want) {
            return false;
        }
        uint64_t size = util::GetBE32(header);
        uint64_t headerBytes = 8;
        if (size == 0) size = end - offset;
        if (size == 1) {
            if (want < 16) return false;
            size = util::GetBE64(header + 8);
            headerBytes = 16;
        }
        if (size < headerBytes || size > end - offset) return false;
        const Container* container = FindContainer(header + 4);
        if (container != nullptr) {
            const bool meta = std::memcmp(container->name, "meta", 4) == 0;
            const uint64_t skip = meta ? MetaSkip(file, offset + headerBytes) : container->skip;
            const uint64_t first = offset + headerBytes + skip;
            if (first > offset + size || !BoxesFit(file, first, offset + size, depth + 1)) return false;
        }
        offset += size;
    }
    return true;
}

bool BoxTreeFits(const char* path) {
    std::unique_ptr<FILE, util::FileCloser> file(std::fopen(path, "rb"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0) return false;
    const off_t end = ftello(file.get());
    return end >= 0 && BoxesFit(file.get(), 0, static_cast<uint64_t>(end), 0);
}

}  // namespace

bool ReadMp4Items(const char* path, TMp4Items& items) {
    if (!BoxTreeFits(path) || !Mp4BoxTreeWithinLimits(path)) return false;
    TagLib::MP4::File file(path, false);
    const TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (tag == nullptr) return false;
    items.title = Text(*tag, kTitle);
    items.artist = Text(*tag, kArtist);
    items.album = Text(*tag, kAlbum);
    items.writer = Text(*tag, kWriter);
    items.genre = Genre(*tag);
    items.year = LeadingNumber(Text(*tag, kDate));
    if (tag->contains(kTrack)) items.track = static_cast<uint8_t>(tag->item(kTrack).toIntPair().first & 0xFF);
    return true;
}

bool UpdateMp4Tags(const char* path, const char* album, const char* artist, const char* writer, const char* genre,
                   const char* title, uint8_t track, int32_t year, uint32_t fields) {
    return util::ReplaceFileViaCopy(path, [&](const char* tempPath) {
        if (!BoxTreeFits(tempPath) || !Mp4BoxTreeWithinLimits(tempPath)) return false;
        TagLib::MP4::File file(tempPath, false);
        TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
        if (tag == nullptr || !ChunkOffsetTablesFit(file)) return false;
        const auto asked = [fields](uint32_t field) { return (fields & field) != 0; };
        if (asked(ADEC_FIELD_TITLE)) SetText(*tag, kTitle, title);
        if (asked(ADEC_FIELD_ARTIST)) SetText(*tag, kArtist, artist);
        if (asked(ADEC_FIELD_ALBUM)) SetText(*tag, kAlbum, album);
        if (asked(ADEC_FIELD_COMPOSER)) SetText(*tag, kWriter, writer);
        if (asked(ADEC_FIELD_GENRE)) {
            tag->removeItem(kGenreNumber);
            SetText(*tag, kGenre, genre);
        }
        if (asked(ADEC_FIELD_TRACK)) SetTrack(*tag, track);
        if (asked(ADEC_FIELD_YEAR)) {
            const std::string date = year != 0 ? std::to_string(year) : std::string();
            SetText(*tag, kDate, date.c_str());
        }
        return file.save();
    });
}

}  // namespace adec::aac
