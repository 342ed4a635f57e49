#pragma once
// The ID3 tags of a file and the tag fields of the metadata record, both ways. Shared by the
// formats that carry ID3 tags (MP3, raw AAC).
#include "adec.h"

namespace adec::id3 {

// Takes Title, Artist, Album, Genre, Year, Track and Composer from the ID3v2 tag when the file
// begins with one, else from its ID3v1 tag. Values the tags lack leave their fields as they were.
// True when the file has either tag.
bool ReadId3TagsInto(const char* path, TMetaData* meta);

// Writes the record's tag fields named in `fields` (ADEC_FIELD_... bits): into the ID3v1 tag
// when the file has one, into the ID3v2 tag when it has one, into both when it has neither.
// The tags' values of the other fields are kept as they are. True when the tags were written.
bool WriteId3TagsFrom(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL);

}  // namespace adec::id3
