#pragma once
// The ID3 tags of raw AAC files, read into and written from the metadata record.
#include "adec.h"

namespace adec::aac {

// Title, artist, album, genre, year, track and composer from the file's ID3v2 tag, else
// its ID3v1 tag; the record is left as it is when the file has neither.
void ReadId3Tags(const char* path, TMetaData* meta);
// Updates the fields named in `fields` in the tags the file has (both when it has neither);
// true when they were written.
bool WriteId3Tags(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL);

}  // namespace adec::aac
