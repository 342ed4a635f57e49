#pragma once
// The FLAC branch of the decoder facade: FLAC files and FLAC in Ogg.
#include <cstdint>

#include "adec.h"

namespace adec::flac {

// Fills the record; *sourceBits (when given) receives the stream's own bits per sample.
void FillMetaData(const char* path, TMetaData* meta, int32_t* sourceBits = nullptr);
// Writes the record's fields named in `fields` (ADEC_FIELD_... bits); true when written.
bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields = ADEC_FIELD_ALL);
// WAV of every channel / of one channel; the PCM byte count plus the header length, 0 on failure.
int DecodeToFile(const char* path, const char* outPath);
int DecodeToFile_Mono(const char* path, const char* outPath);
// One channel in memory; none when nothing was decoded.
tDataBlock* DecodeToMemory(const char* path);
tDataBlock* DecodeToMemory_partly(const char* path, int firstSecond, int lengthSeconds);

}  // namespace adec::flac
