/*
 * Passes tag reads and writes straight to the id3 code; only a write reports its success.
 */
#include "mp3/mp3_tags.h"

#include "id3/id3_record.h"

namespace adec::mp3 {

void ReadTags(const char* path, TMetaData* meta) { id3::ReadId3TagsInto(path, meta); }

bool WriteTags(const char* path, const TMetaData* meta, uint32_t fields) {
    return id3::WriteId3TagsFrom(path, meta, fields);
}

}  // namespace adec::mp3
