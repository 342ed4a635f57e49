#pragma once
// The MP3 branch of the decoder facade: the six operations it supplies.
#include "adec.h"

namespace adec::mp3 {

void FillMetaData(const char* path, TMetaData* meta);
// Writes the record's fields named in `fields` (ADEC_FIELD_... bits); true when the file's tags were written.
bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL);
int DecodeToFile(const char* path, const char* outPath);
int DecodeToFile_Mono(const char* path, const char* outPath);
tDataBlock* DecodeToMemory(const char* path);
tDataBlock* DecodeToMemory_partly(const char* path, int firstSecond, int lengthSeconds);

// True when the calling thread's last FillMetaData estimated Duration and Bitrate from
// sampled frames (no VBR header, varying bit rates); clears the note.
bool TakeDurationEstimated();

}  // namespace adec::mp3
