/*
 * Passes tag reads and writes for raw AAC files straight on to the id3 functions.
 */
#include "aac/aac_id3.h"

#include "id3/id3_record.h"

namespace adec::aac {

void ReadId3Tags(const char* path, TMetaData* meta) { id3::ReadId3TagsInto(path, meta); }

bool WriteId3Tags(const char* path, const TMetaData* meta, uint32_t fields) {
    return id3::WriteId3TagsFrom(path, meta, fields);
}

}  // namespace adec::aac
