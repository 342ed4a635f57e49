#pragma once
// Collects decoded AAC frames as 16-bit little-endian PCM and keeps the RIFF/WAVE
// header that describes them (44-byte plain form, 68-byte extensible form with a
// speaker mask for 5.1) in a header block.
#include <cstdint>
#include <optional>

#include "adec.h"
#include "util/pcm_buffer.h"

namespace adec::aac {

constexpr int32_t kOutputFormat16Bit = 1;
// Front left, front right, front centre, LFE, back left, back right.
constexpr int32_t kMask51 = 0x3F;
// Where the LFE channel sits in a frame after the 5.1 reorder.
constexpr int kLfeIndexAfterReorder = 3;

struct TAacPcmWriter {
    int32_t outputFormat;
    uint32_t sampleRate;
    uint32_t bitsPerSample;
    uint32_t channels;
    uint32_t sampleCount;  // 16-bit values appended so far, over all channels
    int32_t channelMask;
};

// kMask51 for a six-channel frame that has an LFE channel, else 0.
int32_t AacChannelMask(int channels, int lfeChannels);

// Builds the header for the writer's count into the header block (replacing what it held).
// With `mono` the header describes one channel, in the plain form.
bool BuildWavHeader(const TAacPcmWriter& writer, tDataBlock* header, bool mono);

// A writer with the header built for zero samples; none for an output format other than 16-bit.
std::optional<TAacPcmWriter> OpenPcmWriter(tDataBlock* header, uint32_t sampleRate, uint32_t channels,
                                           int32_t outputFormat, int32_t channelMask, bool mono);
// Appends count values (5.1 frames reordered to the mask's order); false when memory ran out.
bool AppendPcm(TAacPcmWriter& writer, const int16_t* samples, uint32_t count, util::PcmBuffer& pcm);
// Rebuilds the header with the final count.
void ClosePcmWriter(const TAacPcmWriter& writer, tDataBlock* header, bool mono);

}  // namespace adec::aac
