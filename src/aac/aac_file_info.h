#pragma once
// The stream facts and MP4 items that the AAC branch's metadata fill learns about a file.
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
    int32_t duration;  // seconds
    int32_t fileSize;
    int32_t bitrate;   // bit/s
    uint8_t bitrateMode;
    uint8_t channels;
    int32_t sampleRate;
    int32_t bitsPerSample;
};

}  // namespace adec::aac
