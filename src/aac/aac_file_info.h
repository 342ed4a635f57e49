#pragma once
// The scratch record of one AAC-branch call: what the metadata pass of the decode
// driver learns about a file.
#include <cstdint>

namespace adec::aac {

struct TAacFileInfo {
    char title[128];
    char artist[128];
    char album[128];
    char genre[64];
    int32_t year;
    char writer[128];
    uint8_t track;
    char path[256];
    char fileName[256];
    int32_t duration;  // seconds
    int32_t fileSize;
    int32_t bitrate;   // bit/s
    uint8_t bitrateMode;
    uint8_t channels;
    int32_t sampleRate;
    int32_t bitsPerSample;
};

// Records the path and the part after its last "/" (the whole path when there is none).
void SetInfoPath(TAacFileInfo& info, const char* path);

}  // namespace adec::aac
