#pragma once
// What the metadata pass learns from an MP4 file: the AAC track, its format and
// duration, and the file's tag items.
#include "aac/aac_file_info.h"
#include "aac/aac_stream.h"
#include "aac/mp4_reader.h"

namespace adec::aac {

// The first track with an AAC decoder configuration that libfaad accepts; -1 when none.
int FindAacTrack(const Mp4Reader& reader);

// Fills the audio fields from the track (rate and duration as the decoder outputs them)
// and the tag texts from the file's items.
void FillMp4Info(TAacFileInfo& info, const char* path, const Mp4Reader& reader, int track, const AscFields& asc,
                 unsigned long outputRate);

}  // namespace adec::aac
