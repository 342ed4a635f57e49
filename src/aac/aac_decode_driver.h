#pragma once
// Turns an AAC file (raw ADTS/ADIF, or the AAC track of an MP4 file) into 16-bit PCM, the
// whole file or a stretch; and reads the stream facts of the metadata record with the same
// checks (and diagnostics) that begin a decode.
#include "aac/aac_file_info.h"
#include "branch/format_branch.h"

namespace adec::aac {

struct TAacDecodeRequest {
    bool stretch = false;
    int firstSecond = 1;  // the stretch: lengthSeconds seconds from second firstSecond on
    int lengthSeconds = 0;
    branch::PcmSink* out = nullptr;
};

// False when the file cannot be opened; else the decode ran (the output tells what it gave).
bool DecodeAacFile(const char* path, const TAacDecodeRequest& request);
// False when the file cannot be opened; else the facts that were found (none for a raw stream,
// whose facts come from the probe).
bool ReadAacStreamFacts(const char* path, TAacFileInfo& info);
// True when the file can be opened.
bool CanOpen(const char* path);

// The two drivers behind the entries.
void DecodeRawAac(const char* path, const TAacDecodeRequest& request);
void DecodeMp4Aac(const char* path, const TAacDecodeRequest& request);
void ReadRawAacFacts(const char* path);
void ReadMp4AacFacts(const char* path, TAacFileInfo& info);

}  // namespace adec::aac
