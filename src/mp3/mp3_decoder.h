#pragma once
// The decode loops of an MP3 stream: runs of whole frames handed to the decoder module, the
// PCM it gives written straight into the output.
#include <array>
#include <cstdint>

#include "branch/format_branch.h"
#include "mp3/mp3_stream.h"

namespace adec::mp3 {

inline constexpr int kDecodeBlockBytes = 8192;

class Mp3Decoder {
public:
    // The stream is open (OpenStream gave kOk) and placed where decoding begins.
    Mp3Decoder(TMp3Stream& stream, branch::PcmSink& out) : stream_(stream), out_(out), position_(stream.Position()) {}
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Tells the output the format and sizes it: `explicitSize` bytes (a stretch, kept whole:
    // what decoding does not deliver is silence) when above 0, else the estimate for the whole
    // stream. False when there is nothing to decode or the stretch is too large.
    bool Prepare(int64_t explicitSize);
    // Decodes batch after batch until the output is full or the stream ends.
    void DecodeAll();

private:
    // Decodes up to `wanted` frames (at most kMaxFramesPerRun) onto the output; returns the
    // frames handed to the decoder.
    int DecodeBatch(int wanted);
    int DecodeCall(const uint8_t* input, int length, int& produced);
    void DecodeRun(int bytes);

    TMp3Stream& stream_;
    branch::PcmSink& out_;
    int64_t position_;
    int framesPerBatch_ = 0;
    alignas(16) uint8_t state_[kDecoderStateBytes] = {};
    std::array<uint8_t, kMaxFramesPerRun * kMaxFrameLength> frames_{};
};

}  // namespace adec::mp3
