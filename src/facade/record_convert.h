#pragma once
// Conversions between the narrow (UTF-8) and wide (UTF-16) metadata records.
#include "adec.h"

namespace adec::facade {

// Narrow path buffer of the records: 255 bytes and the terminator.
constexpr int kPathBytes = 256;

// Converts the wide path at the start of the record. False when it does not fit
// 255 bytes: a cut path could name another file.
bool WidePathToNarrow(const TMetaDataW& wide, char (&path)[kPathBytes]);
// Copies a narrow path field into a local buffer. False when it has no terminator in
// the field or is longer than 255 bytes.
bool CopyPathField(const char* field, char (&path)[kPathBytes]);

// The fields a tag writer reads, from the wide record into a zeroed narrow record
// (texts bounded by their narrow fields, Year sign-extended, Track as is).
void WideTagsToNarrow(const TMetaDataW& wide, TMetaData* narrow);

// The metadata copy into the wide record: texts to UTF-16 bounded by the wide fields,
// Year and Bitrate by their low 16 bits, the other fields as values. Fields that have
// no narrow source (the path) are left as they are.
void NarrowToWide(const TMetaData& narrow, TMetaDataW* wide);

}  // namespace adec::facade
