#pragma once
// Turns an AAC file (raw ADTS/ADIF, or the AAC track of an MP4 file) into 16-bit PCM
// and the WAV header that describes it: the whole file, a leading stretch, or a
// metadata pass that only fills a TAacFileInfo.
#include <cstdint>

#include "aac/aac_file_info.h"
#include "adec.h"
#include "util/pcm_buffer.h"

namespace adec::aac {

// What a decode produced: the layout of the PCM that went into the buffer.
struct TAacDecodedFormat {
    uint32_t sampleRate = 0;
    int channels = 0;  // 0 when no frame was decoded
    int lfeIndex = -1;
};

struct TAacDecodeRequest {
    enum class Mode { Whole, Stretch, Metadata } mode = Mode::Whole;
    bool mono = false;  // the header describes one channel
    int firstSecond = 1;
    int lengthSeconds = 0;
    util::PcmBuffer* pcm = nullptr;  // absent in the metadata pass
    tDataBlock* header = nullptr;
    TAacFileInfo* info = nullptr;  // the metadata pass fills it
    TAacDecodedFormat* format = nullptr;
};

// Whole file. Returns 1 when the file cannot be opened, else PCM bytes plus header length.
int DecodeAacFile(const char* path, util::PcmBuffer* pcm, tDataBlock* header, bool mono, TAacDecodedFormat* format);
// lengthSeconds seconds from second firstSecond on, header marked one channel; with a
// length of 0, the metadata pass into info. Result as for DecodeAacFile.
int DecodeAacFilePart(const char* path, util::PcmBuffer* pcm, tDataBlock* header, int firstSecond, int lengthSeconds,
                      TAacFileInfo* info, TAacDecodedFormat* format);

// The two drivers behind the entries.
void DecodeRawAac(const char* path, const TAacDecodeRequest& request);
void DecodeMp4Aac(const char* path, const TAacDecodeRequest& request);

}  // namespace adec::aac
