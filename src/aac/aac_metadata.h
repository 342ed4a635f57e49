#pragma once
// The AAC branch's metadata fill: the stream facts (an MP4 file's track and items), the raw
// probe, then the ID3 tags.
#include "adec.h"

namespace adec::aac {

void FillAacMetaData(const char* path, TMetaData* meta);
// True when the last three characters of the path are "AAC" in any case.
bool HasAacExtension(const char* path);

}  // namespace adec::aac
