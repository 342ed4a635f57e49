#pragma once
// The iTunes-style items of MP4 files: written with TagLib; read by our own item reader
// (aac/mp4_items.h) for the record, or by TagLib itself.
#include <cstdint>
#include <string>

#include "adec.h"

namespace adec::aac {

struct TMp4Items {
    std::string title, artist, album, writer, genre;
    int32_t year = 0;   // leading number of the date item
    uint8_t track = 0;  // low 8 bits of the track number
};

class Mp4Reader;

// False when the file's items cannot be read. TagLib reads them (what the record's own reader
// is held to).
bool ReadMp4Items(const char* path, TMp4Items& items);
// The same for a file the reader has open, read by our own item reader through what the
// reader holds of the file.
bool ReadMp4Items(const char* path, const Mp4Reader& reader, TMp4Items& items);

// Writes title, artist, album, writer (composer), genre, track and date, those of them named
// in `fields` (ADEC_FIELD_... bits); the file's other items are kept. An empty text, track 0
// or year 0 removes that item. The file is saved as a copy that replaces the original only
// when the save succeeded; false otherwise.
bool UpdateMp4Tags(const char* path, const char* album, const char* artist, const char* writer, const char* genre,
                   const char* title, uint8_t track, int32_t year, uint32_t fields = ADEC_FIELD_ALL);

}  // namespace adec::aac
