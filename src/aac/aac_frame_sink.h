#pragma once
// Where the decode drivers put each decoded frame: it tells the output the stream's format on
// the first good frame, puts 5.1 frames in the WAV speaker order and checks every frame against
// the first.
#include <neaacdec.h>

#include <cstdint>

#include "aac/aac_decode_driver.h"

namespace adec::aac {

// Front left, front right, front centre, LFE, back left, back right.
constexpr uint32_t kMask51 = 0x3F;
// Where the LFE channel sits in a frame after the 5.1 reorder.
constexpr int kLfeIndexAfterReorder = 3;

// kMask51 for a six-channel frame that has an LFE channel, else 0.
uint32_t AacChannelMask(int channels, int lfeChannels);
// The decoder's C, L, R, Ls, Rs, LFE become L, R, C, LFE, Ls, Rs (count: whole frames' values).
void ReorderTo51(const int16_t* in, int16_t* out, uint32_t count);

class AacFrameSink {
public:
    explicit AacFrameSink(const TAacDecodeRequest& request) : request_(request), out_(*request.out) {}
    AacFrameSink(const AacFrameSink&) = delete;
    AacFrameSink& operator=(const AacFrameSink&) = delete;

    // Frames of samplesPerChannel output samples that lie before the first output this
    // decode delivers (a decode that starts partway into the stream), so a stretch is
    // cut where it would be in a decode from the start.
    void SetSkippedFrames(uint64_t frames, uint32_t samplesPerChannel) {
        skippedFrames_ = frames;
        skippedFrameLength_ = samplesPerChannel;
    }
    // A first reservation for a whole decode of about this many PCM bytes (bounded by
    // what the file's size could plausibly decode to).
    void Reserve(int64_t claimedBytes, int64_t fileSize);
    // Takes one error-free frame; false when decoding should end (stretch full, the
    // stream's layout changed, memory ran out).
    bool Take(const NeAACDecFrameInfo& info, const int16_t* samples);

private:
    bool Open(const NeAACDecFrameInfo& info);

    const TAacDecodeRequest& request_;
    branch::PcmSink& out_;
    bool open_ = false;
    uint32_t channels_ = 0;
    unsigned long sampleRate_ = 0;
    uint64_t skippedFrames_ = 0;
    uint32_t skippedFrameLength_ = 0;
    int16_t reordered_[6 * 2048] = {};
};

}  // namespace adec::aac
