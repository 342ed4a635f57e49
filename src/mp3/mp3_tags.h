#pragma once
// The tag half of the MP3 branch: ID3v2 / ID3v1 read into the record and written back.
#include "adec.h"

namespace adec::mp3 {

// Fills Title, Artist, Album, Genre, Year, Track and Composer from the file's ID3 tags.
void ReadTags(const char* path, TMetaData* meta);
// Writes the record's fields named in `fields` into the file's tags; true when they were written.
bool WriteTags(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL);

}  // namespace adec::mp3
