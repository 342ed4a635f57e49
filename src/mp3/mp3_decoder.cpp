// The decode loops of an MP3 stream.
#include "mp3/mp3_decoder.h"

#include <algorithm>

namespace adec::mp3 {
namespace {

constexpr int kDecodeError = -1;
constexpr int kPcmReady = 0;

}  // namespace

bool Mp3Decoder::Prepare(int64_t explicitSize) {
    const int channels = stream_.Channels();
    const int samplesPerFrame = stream_.SamplesPerFrame();
    const auto rate = static_cast<uint32_t>(stream_.SampleRate());
    framesPerBatch_ = static_cast<int>(rate * 200u / static_cast<uint32_t>(samplesPerFrame) / 1000u);
    // The PCM of all frames but one; a whole-stream decode grows past this estimate when
    // the stream holds more.
    int64_t size = (int64_t{stream_.FrameCount()} - 1) * channels * samplesPerFrame * 2;
    const bool fixed = explicitSize > 0;
    if (fixed) size = explicitSize;
    if (size <= 0 || (fixed && size > util::kMaxPcmBytes)) return false;
    if (!out_.Begin(branch::PcmFormat{rate, channels, 0, -1})) return false;
    if (fixed && !out_.SetStretch(0, static_cast<uint64_t>(size) / out_.FrameBytes(), true)) return false;
    return out_.Reserve(size, stream_.FileSize());
}

// One call of the decoder, its PCM written straight onto the output; what the output does not
// keep is dropped. `produced` is the PCM the call gave, kept or not.
int Mp3Decoder::DecodeCall(const uint8_t* input, int length, int& produced) {
    uint8_t* tail = out_.Tail(kDecodeBlockBytes);
    uint8_t discard[kDecodeBlockBytes];
    int done = 0;
    const int rc = Mp3Module::Decode(state_, input, length, tail != nullptr ? tail : discard, kDecodeBlockBytes, &done);
    produced = rc == kPcmReady ? done : 0;
    if (rc == kPcmReady && tail != nullptr) out_.Commit(static_cast<size_t>(std::max(done, 0)));
    return rc;
}

// Hands one run of whole frames to the decoder and takes out all the PCM it gives.
// A call that takes no input and gives no PCM would do the same again: the run ends there.
void Mp3Decoder::DecodeRun(int bytes) {
    int produced = 0;
    int rc = DecodeCall(frames_.data(), bytes, produced);
    while (rc == kPcmReady && produced > 0) rc = DecodeCall(nullptr, 0, produced);
    if (rc == kDecodeError) Mp3Module::Init(state_);  // start afresh with the next run
}

int Mp3Decoder::DecodeBatch(int wanted) {
    int framesRead = 0;
    wanted = std::min(wanted, kMaxFramesPerRun);
    int remaining = wanted;
    while (remaining > 0) {
        int count = remaining;
        int bytes = 0;
        const bool complete = stream_.ReadFrames(position_, frames_.data(), count, bytes);
        if (count == 0) {
            int64_t next = 0;
            // Damage: go on at the next frame that fits the first one; never step back.
            if (complete && stream_.Resync(position_, next) && next > position_) {
                position_ = next;
                continue;
            }
            break;
        }
        position_ += bytes;
        DecodeRun(bytes);
        remaining -= count;
        framesRead += count;
    }
    return framesRead;
}

void Mp3Decoder::DecodeAll() {
    Mp3Module::Init(state_);
    // The decoder may hold back the PCM of a batch's frames (it wants the next header, or a
    // frame lacks its bit reservoir after a seek), so only a batch without frames ends the stream.
    while (!out_.Full()) {
        if (DecodeBatch(framesPerBatch_) == 0) break;
    }
    Mp3Module::Exit(state_);
}

}  // namespace adec::mp3
