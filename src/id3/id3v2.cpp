/*
 * Reads the ID3v2 tag at the start of a file into TId3v2Tag. ReadId3v2 loads the tag's bytes and
 * ParseId3v2 interprets them in two steps: FillSlots sorts the text frames into slots, whatever
 * ids their version uses, and DeriveValues turns the slots into track, year, genre and the other
 * values. A true result means only that a tag header was found; ValuesRead tells whether values
 * were taken from it.
 */
#include "id3/id3v2.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "id3/id3v1.h"
#include "id3/id3v2_frames.h"
#include "platform/utf.h"
#include "util/file_helpers.h"

namespace adec::id3 {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

uint32_t LeadingNumber(std::string_view text) {
    uint32_t n = 0;
    for (size_t i = 0; i < text.size() && IsDigit(text[i]); ++i) {
        // Once n is above 100000000 further digits are skipped. The largest value still multiplied
        // gives at most 1000000009, which fits in 32 bits.
        n = n > 100000000u ? n : n * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return n;
}

int SlotOf(std::string_view id, uint8_t major) {
    // Version 2.2 has its own frame ids, kept in column 1; the other versions share column 0.
    const int column = major == 2 ? 1 : 0;
    for (int slot = 0; slot < kId3v2SlotCount; ++slot) {
        if (id == Id3v2FrameIds[slot][column]) return slot;
    }
    return -1;
}

void FillSlots(const Id3v2Body& body, TId3v2Image& image) {
    // One buffer serves all frames, so a payload must be turned into text before the next frame is
    // taken.
    std::vector<uint8_t> storage;
    for (const Id3v2Frame& frame : WalkId3v2Frames(body)) {
        const int slot = SlotOf(frame.Id, body.Major);
        std::span<const uint8_t> payload;
        if (slot < 0 || !Id3v2FramePayload(body, frame, storage, payload)) continue;
        // The first payload byte names the text encoding. A frame with an unknown one is passed
        // over and leaves an earlier value of its slot standing.
        if (payload.empty() || payload[0] > kUtf8) continue;
        size_t pos = 1;
        image.Slots[slot] = ReadEncodedText(payload[0], payload, pos);  // a later frame wins
    }
}

// "(17)", "(17)Rock" and "17" name genre 17 of the table; any other text is the genre itself.
std::string GenreFromContentType(const std::string& text) {
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '(') rest.remove_prefix(1);
    // Text without a number is returned whole, so "(Live)" keeps its parenthesis.
    if (rest.empty() || !IsDigit(rest.front())) return text;
    const uint32_t n = LeadingNumber(rest);
    // A number past the table gives empty text: "(200)" names no genre.
    return n < kId3GenreCount ? Id3Genres[n] : "";
}

void DeriveValues(TId3v2Image& image, TId3v2Tag& tag) {
    auto& slots = image.Slots;
    tag.Title = slots[kSlotTitle];
    tag.Artist = slots[kSlotArtist];
    tag.Album = slots[kSlotAlbum];
    tag.Composer = slots[kSlotComposer];
    if (const auto& track = slots[kSlotTrack]) {
        tag.TrackText = track;  // whole, total included: a writer keeps the total
        // "3/12" gives 3; without a slash the whole text is used.
        tag.TrackNumber = static_cast<int16_t>(LeadingNumber(track->substr(0, track->find('/'))));
    }
    const auto& year = slots[kSlotYear];
    const auto& recorded = slots[kSlotRecordingTime];
    // The year frame comes first, then the start of the recording time, so "2004-05-17" gives
    // "2004". With neither, the year is set but empty, which TakeId3v2 treats as no year.
    if (year && !year->empty()) {
        tag.YearText = year;
    } else if (recorded && !recorded->empty()) {
        tag.YearText = recorded->substr(0, platform::Utf8PrefixLength(*recorded, 4));
    } else {
        tag.YearText = std::string();
    }
    if (const auto& genre = slots[kSlotGenre]) tag.GenreText = GenreFromContentType(*genre);
    tag.ValuesRead = true;
}

}  // namespace

void ResetId3v2(TId3v2Tag& tag) { tag = TId3v2Tag{}; }

int32_t Id3v2TagLength(std::span<const uint8_t> header, int64_t fileSize) {
    Id3v2Header h;
    if (!ParseId3v2Header(header, h)) return 0;
    int64_t length = static_cast<int64_t>(h.BodySize) + kId3v2HeaderSize;
    // The header's size field leaves out both header and footer: a body of 4086 bytes makes 4096,
    // or 4106 with a footer.
    if ((h.Flags & kTagFooter) != 0) length += kId3v2HeaderSize;
    return length > fileSize ? 0 : static_cast<int32_t>(length);
}

bool ParseId3v2(std::span<const uint8_t> start, int64_t fileSize, TId3v2Tag& tag) {
    ResetId3v2(tag);
    Id3v2Header header;
    if (fileSize < kId3v2HeaderSize || !ParseId3v2Header(start, header)) return false;
    tag.HasTag = true;
    tag.MajorVersion = header.Major;
    tag.TagLength = Id3v2TagLength(start, fileSize);
    // HasTag and MajorVersion are already set, so a tag of another version, or one claiming to be
    // longer than the file, is reported as present but without values.
    if (header.Major < 2 || header.Major > 4 || tag.TagLength == 0) return true;
    TId3v2Image image;
    std::memcpy(image.Header.data(), start.data(), image.Header.size());
    image.FileSize = fileSize;
    Id3v2Body body;
    PrepareId3v2Body(start.first(std::min<size_t>(start.size(), static_cast<size_t>(tag.TagLength))), header, body);
    FillSlots(body, image);
    DeriveValues(image, tag);
    return true;
}

bool ReadId3v2(const char* path, TId3v2Tag& tag) {
    ResetId3v2(tag);
    std::unique_ptr<FILE, util::FileCloser> file(path != nullptr ? std::fopen(path, "rb") : nullptr);
    if (!file) return false;
    std::vector<uint8_t> bytes(kId3v2HeaderSize);
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
    if (fseeko(file.get(), 0, SEEK_END) != 0) return false;
    const int64_t fileSize = ftello(file.get());
    const int32_t length = Id3v2TagLength(bytes, fileSize);
    // Byte 3 is the major version. For other versions the ten header bytes are enough, since
    // ParseId3v2 reads no frames from them.
    if (length > kId3v2HeaderSize && bytes[3] >= 2 && bytes[3] <= 4) {
        bytes.resize(static_cast<size_t>(length));
        if (fseeko(file.get(), kId3v2HeaderSize, SEEK_SET) != 0) return false;
        const size_t rest = bytes.size() - kId3v2HeaderSize;
        // A short read shrinks the buffer to the bytes that arrived, so the zeros added by the
        // first resize are not parsed as tag data.
        bytes.resize(kId3v2HeaderSize + std::fread(bytes.data() + kId3v2HeaderSize, 1, rest, file.get()));
    }
    return ParseId3v2(bytes, fileSize, tag);
}

}  // namespace adec::id3
