#pragma once
// The Ogg Vorbis branch of the decoder facade: the six operations it supplies.
#include "adec.h"

namespace adec::ogg {

void FillMetaData(const char* path, TMetaData* meta);
// True when the file's tags were written.
bool UpdateTag(const char* path, const TMetaData* meta);
int DecodeToFile(const char* path, const char* outPath);
int DecodeToFile_Mono(const char* path, const char* outPath);
tDataBlock* DecodeToMemory(const char* path);
tDataBlock* DecodeToMemory_partly(const char* path, int firstSecond, int lengthSeconds);

}  // namespace adec::ogg
