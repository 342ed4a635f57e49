#pragma once
// The one PCM output path of the decoders: a decode loop tells it the stream's format once,
// then feeds it interleaved 16-bit frames. It keeps the asked stretch, down-mixes to one
// channel when asked (two channels (L + R) >> 1, more the floor mean of all but LFE), and
// hands the PCM over as a data block or writes it as a WAV file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "adec.h"
#include "util/pcm_buffer.h"
#include "util/wav_header.h"

namespace adec::util {

struct PcmFormat {
    uint32_t sampleRate = 0;
    int channels = 0;
    uint32_t channelMask = 0;  // speaker bits of the frames' channel order; 0 when plain
    int lfeIndex = -1;         // the LFE channel in a frame, left out of the down-mix; -1 none
};

// What a failed decode leaves at a WAV target's path.
enum class FailedWav {
    kNothing,    // no file is made
    kEmptyFile,  // an empty file (the path is created or truncated)
};

// Takes one-channel PCM (16-bit little-endian bytes, whole samples) piece by piece as a decode
// delivers it; false ends the decode as a failure.
class PcmConsumer {
public:
    virtual ~PcmConsumer() = default;
    virtual bool Take(const uint8_t* pcm, size_t bytes) = 0;
};

struct PcmTarget {
    bool mono = false;              // one channel for every source
    const char* wavPath = nullptr;  // write a WAV file here; none: keep the PCM for a block
    WavSizePolicy sizePolicy = WavSizePolicy::kExact;
    FailedWav failed = FailedWav::kNothing;
    // With `mono` and no wavPath: hand the PCM to this consumer as it comes and keep none of
    // it (a whole decode then needs a few hundred KB, whatever its length).
    PcmConsumer* consumer = nullptr;
};

class PcmOutput {
public:
    explicit PcmOutput(const PcmTarget& target) : target_(target) {}
    PcmOutput(const PcmOutput&) = delete;
    PcmOutput& operator=(const PcmOutput&) = delete;

    // The stream's format, once, before the first frame. False for a format that cannot be
    // kept (no channels, no rate).
    bool Begin(const PcmFormat& format);
    bool Begun() const { return format_.channels > 0; }
    const PcmFormat& Format() const { return format_; }

    // Keeps only the frames [firstFrame, firstFrame + frames) of the stream; with `pad` a
    // stream that ends early is made up with silence. Reserves room for the stretch.
    // False when the stretch is more than a block can hold or memory runs out.
    bool SetStretch(uint64_t firstFrame, uint64_t frames, bool pad);
    // Caps what is kept at `bytes` (a whole decode whose buffer must not grow past it).
    void SetLimit(uint64_t bytes) { limit_ = bytes; }
    // A first reservation for about `claimedBytes` of PCM from a file of `fileSize` bytes.
    bool Reserve(int64_t claimedBytes, int64_t fileSize) {
        if (target_.consumer != nullptr) claimedBytes = std::min<int64_t>(claimedBytes, 2 * kConsumerPieceBytes);
        return pcm_.ReserveFor(claimedBytes, fileSize);
    }

    // Counts frames the stream holds but the loop did not deliver (decoded and dropped
    // before the stretch, or lying before where decoding began).
    void Skip(uint64_t frames) { position_ += frames * FrameBytes(); }
    // Bytes still to pass before the stretch begins.
    uint64_t BytesBeforeStretch() const { return position_ < first_ ? first_ - position_ : 0; }
    size_t FrameBytes() const { return 2 * static_cast<size_t>(format_.channels); }

    // Takes `values` interleaved samples (whole frames); keeps what lies in the stretch.
    // False when memory ran out.
    bool Write(const int16_t* samples, size_t values);
    // The same for little-endian bytes a decoder already produced.
    bool WriteBytes(const uint8_t* bytes, size_t n);
    // Room to decode `n` bytes straight into the output (no copy); nullptr when nothing more
    // is kept or memory ran out. Commit says how many were written there.
    uint8_t* Tail(size_t n);
    void Commit(size_t n);
    // True once the stretch (or the limit) is complete: decoding may stop.
    bool Full() const;

    // Pads a short stretch, down-mixes, and writes the WAV file of a file target. False when
    // the file could not be written completely. A decode that produced no stream (Begin was
    // never called) writes nothing and returns false.
    bool Finish();
    // Ends a failed decode: a WAV target's path gets what the target's `failed` says.
    void Fail();
    // PCM bytes at the stream's channel count, before any down-mix (padding included).
    size_t DecodedBytes() const { return decodedBytes_; }
    // PCM bytes kept (after Finish: as written or handed over).
    size_t PcmBytes() const { return pcm_.size(); }
    // The length of the WAV header Finish wrote (0 for a memory target).
    size_t HeaderBytes() const { return headerBytes_; }
    // The kept PCM as a new block (release with FreeDataBlock); the output is empty afterwards.
    tDataBlock* TakeBlock();
    PcmBuffer& Buffer() { return pcm_; }

private:
    static constexpr size_t kConsumerPieceBytes = 256 * 1024;
    size_t Room() const;
    // Hands the whole frames held so far to the consumer (down-mixed) and keeps the rest.
    bool Drain();

    PcmTarget target_;
    PcmFormat format_;
    PcmBuffer pcm_;
    // In bytes of the stream at its own channel count.
    uint64_t position_ = 0;  // passed so far
    uint64_t first_ = 0;     // the stretch
    uint64_t want_ = 0;
    bool stretch_ = false;
    bool pad_ = false;
    uint64_t limit_ = static_cast<uint64_t>(kMaxPcmBytes);
    size_t headerBytes_ = 0;
    size_t decodedBytes_ = 0;
    bool consumerFailed_ = false;
};

}  // namespace adec::util
