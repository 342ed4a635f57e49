#pragma once
// The raw AAC probe: reads an ADIF header or scans the ADTS frames for channels,
// sample rate, bit rate and duration.
#include <cstdint>
#include <cstdio>

namespace adec::aac {

enum : uint8_t { kHeaderUnknown = 0, kHeaderAdif = 1, kHeaderAdts = 2 };
enum : uint8_t { kVersionUnknown = 0, kVersionMpeg2 = 1, kVersionMpeg4 = 2 };
enum : uint8_t { kRateTypeUnknown = 0, kRateTypeCbr = 1, kRateTypeVbr = 2 };

struct TAacHeaderInfo {
    int64_t fileSize = 0;
    uint8_t headerType = kHeaderUnknown;
    uint8_t version = kVersionUnknown;
    uint8_t profile = 0;  // 1 Main, 2 LC, 3 SSR, 4 LTP
    uint8_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitrate = 0;
    uint8_t bitrateType = kRateTypeUnknown;
    int64_t audioStart = 0;  // bytes of the leading ID3v2 tag
};

// n bits (n <= 23) at a bit position: the big-endian word at the byte, bytes past the end of
// the file reading as zero.
uint32_t ReadBitsAt(FILE* f, int64_t bitPosition, int n);

// False only when the file cannot be opened for reading.
bool ProbeRawAac(const char* path, TAacHeaderInfo& info);
bool IsValidProbe(const TAacHeaderInfo& info);
// Seconds: the audio bytes over the bit rate; 0 without a bit rate.
int32_t ProbeDuration(const TAacHeaderInfo& info);

}  // namespace adec::aac
