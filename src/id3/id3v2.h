#pragma once
// Reading the ID3v2 tag (versions 2.2, 2.3 and 2.4) at the start of a file.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace adec::id3 {

inline constexpr int kId3v2SlotCount = 16;

// The frame ids of the slots, shared by reader and writer: [slot][0] for versions 3 and 4,
// [slot][1] for version 2.
inline constexpr std::array<std::array<const char*, 2>, kId3v2SlotCount> Id3v2FrameIds = {{
    {"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TRCK", "TRK"},
    {"TYER", "TYE"}, {"TCON", "TCO"}, {"COMM", "COM"}, {"TCOM", "TCM"},
    {"TENC", "TEN"}, {"TCOP", "TCR"}, {"TLAN", "TLA"}, {"WXXX", "WXX"},
    {"TDRC", "TOR"}, {"TOPE", "TOA"}, {"TIT1", "TT1"}, {"TOAL", "TOT"},
}};

enum Id3v2Slot {
    kSlotTitle = 0,
    kSlotArtist = 1,
    kSlotAlbum = 2,
    kSlotTrack = 3,
    kSlotYear = 4,
    kSlotGenre = 5,
    kSlotComposer = 7,
    kSlotRecordingTime = 12,
};

// The working record of the reader: the header as read and the slot texts (UTF-8).
struct TId3v2Image {
    std::array<uint8_t, 10> Header = {};
    int64_t FileSize = 0;
    std::array<std::optional<std::string>, kId3v2SlotCount> Slots;
};

// The values of a tag. Texts are UTF-8; an absent text is std::nullopt.
struct TId3v2Tag {
    bool HasTag = false;        // the file begins with "ID3"
    uint8_t MajorVersion = 0;
    int32_t TagLength = 0;      // header, body and footer: where the data after the tag starts
    bool ValuesRead = false;    // false for a tag of an unknown version or a length past the file
    std::optional<std::string> Title;
    std::optional<std::string> Artist;
    std::optional<std::string> Album;
    int32_t TrackNumber = 0;
    std::optional<std::string> TrackText;  // the whole TRCK text, e.g. "7/12"
    std::optional<std::string> YearText;
    std::optional<std::string> GenreText;
    std::optional<std::string> Composer;
};

void ResetId3v2(TId3v2Tag& tag);
// True when the file could be opened, holds at least 10 bytes and begins with "ID3".
bool ReadId3v2(const char* path, TId3v2Tag& tag);
// The same over bytes already in memory: `start` holds the file's first bytes (the whole tag
// when there is one; fewer bytes read as a tag cut short) and fileSize is the file's size.
bool ParseId3v2(std::span<const uint8_t> start, int64_t fileSize, TId3v2Tag& tag);

// The tag length that a 10-byte header states (body + 10, + 10 more with a footer), or 0
// when the bytes are no ID3v2 header or the tag would run past the end of the file.
int32_t Id3v2TagLength(std::span<const uint8_t> header, int64_t fileSize);

}  // namespace adec::id3
