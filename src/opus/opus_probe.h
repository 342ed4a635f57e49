#pragma once
// The record's facts of an Ogg Opus file read from its head and tail alone: the identification
// header, the comment header, the first audio page's start time and the last page's granule
// position. It answers only for the plain layout that nearly every file has (one logical
// stream, whole pages back to back from the first byte to the last, headers on pages of their
// own); for anything else it declines, and libopusfile's open gives the answer. Where it
// answers, every figure is the one libopusfile's open gives.
#include <cstdint>
#include <string_view>
#include <vector>

#include <opusfile.h>

namespace adec::opus {

struct OpusProbe {
    OpusHead head{};
    int64_t fileSize = 0;
    int64_t totalSamples = 0;  // of the first link at 48 kHz, the pre-skip taken off; 0 when none
    int64_t audioBytes = 0;    // the pages after the comment header's
    std::vector<uint8_t> tagsPacket;
    std::vector<std::string_view> comments;  // each "KEY=value", inside tagsPacket

    // The bytes read, kept between files so that a run over many files allocates once.
    std::vector<uint8_t> headBytes, tailBytes;
    // Lets go of the buffers that a large file grew.
    void ReleaseLargeBuffers();
};

// True when the file has the plain layout and `out` holds its facts. Reuses out's buffers.
bool ProbeOpusFile(const char* path, OpusProbe& out);

}  // namespace adec::opus
