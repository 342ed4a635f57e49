#pragma once
// Where the decode drivers put each decoded frame: it opens the PCM writer on the first
// good frame, keeps the frames (or only the requested stretch) and closes the writer.
#include <neaacdec.h>

#include <cstdint>
#include <optional>

#include "aac/aac_decode_driver.h"
#include "aac/aac_pcm_writer.h"

namespace adec::aac {

class AacFrameSink {
public:
    explicit AacFrameSink(const TAacDecodeRequest& request) : request_(request) {}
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
    // Pads a short stretch with silence and rebuilds the header with the final count.
    void Finish();

private:
    bool Open(const NeAACDecFrameInfo& info);
    bool Keep(const int16_t* samples, uint32_t count);

    const TAacDecodeRequest& request_;
    std::optional<TAacPcmWriter> writer_;
    uint64_t skippedFrames_ = 0;
    uint32_t skippedFrameLength_ = 0;
    uint64_t position_ = 0;  // output values delivered so far, over all channels
    uint64_t start_ = 0;     // the stretch, in values
    uint64_t want_ = 0;
    uint64_t kept_ = 0;
};

}  // namespace adec::aac
