// The decoder module binding and the decode loops of an MP3 stream.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "mp3/mp3_stream.h"
#include "util/data_block.h"
#include "util/wav_writer.h"

namespace adec::mp3 {
namespace {

using InitFn = int (*)(void*);
using ExitFn = void (*)(void*);
using DecodeFn = int (*)(void*, const char*, int, char*, int, int*);

constexpr char kModuleName[] = "libmpglib.so";
constexpr int kDecodeError = -1;
constexpr int kPcmReady = 0;

// Process-wide, rewritten by every successful lookup.
std::atomic<InitFn> gInitMP3{nullptr};
std::atomic<ExitFn> gExitMP3{nullptr};
std::atomic<DecodeFn> gDecodeMP3{nullptr};

template <typename Fn>
Fn EntryPoint(const platform::Module& module, const char* name) {
    return reinterpret_cast<Fn>(module.Symbol(name));
}

}  // namespace

TMp3Stream::~TMp3Stream() { UnbindDecoder(); }

bool TMp3Stream::BindDecoder() {
    if (library_.IsLoaded()) return true;
    if (!library_.Load(kModuleName)) return false;
    auto init = EntryPoint<InitFn>(library_, "_InitMP3");
    auto exit = EntryPoint<ExitFn>(library_, "_ExitMP3");
    auto decode = EntryPoint<DecodeFn>(library_, "_decodeMP3");
    if (init != nullptr) gInitMP3.store(init);
    if (exit != nullptr) gExitMP3.store(exit);
    if (decode != nullptr) gDecodeMP3.store(decode);
    return init != nullptr && exit != nullptr && decode != nullptr;
}

void TMp3Stream::UnbindDecoder() { library_.Unload(); }

int64_t TMp3Stream::PrepareOutput(int64_t explicitSize) {
    if (!readerOpen_) return 0;
    framesPerBatch_ = static_cast<int>(static_cast<uint32_t>(sampleRate_) * 200u /
                                       static_cast<uint32_t>(samplesPerFrame_) / 1000u);
    // The PCM of all frames but one; a whole-stream decode grows past this estimate when
    // the stream holds more.
    int64_t size = (int64_t{frameCount_} - 1) * channels_ * samplesPerFrame_ * 2;
    const bool fixed = explicitSize > 0;
    if (fixed) size = explicitSize;
    if (size <= 0 || (fixed && size > util::kMaxPcmBytes)) return 0;
    if (!output_.ReserveFor(size, fileSize_)) return 0;
    outputLimit_ = fixed ? size : util::kMaxPcmBytes;
    return size;
}

// One call of the decoder, its PCM written straight onto the output; what does not fit
// under the limit is dropped. `produced` is the PCM the call gave, kept or not.
int TMp3Stream::DecodeCall(const uint8_t* input, int length, int& produced) {
    const int64_t room = outputLimit_ - static_cast<int64_t>(output_.size());
    uint8_t* tail = room > 0 ? output_.Tail(kDecodeBlockBytes) : nullptr;
    uint8_t discard[kDecodeBlockBytes];
    int done = 0;
    const int rc = gDecodeMP3.load()(decoderState_, reinterpret_cast<const char*>(input), length,
                                     reinterpret_cast<char*>(tail != nullptr ? tail : discard), kDecodeBlockBytes,
                                     &done);
    produced = rc == kPcmReady ? done : 0;
    if (rc == kPcmReady && tail != nullptr) output_.Commit(static_cast<size_t>(std::clamp<int64_t>(done, 0, room)));
    return rc;
}

// Hands one run of whole frames to the decoder and takes out all the PCM it gives.
// A call that takes no input and gives no PCM would do the same again: the run ends there.
void TMp3Stream::DecodeRun(int bytes) {
    int produced = 0;
    int rc = DecodeCall(frameBuffer_.data(), bytes, produced);
    while (rc == kPcmReady && produced > 0) rc = DecodeCall(nullptr, 0, produced);
    if (rc == kDecodeError) gInitMP3.load()(decoderState_);  // start afresh with the next run
}

int TMp3Stream::DecodeBatch(int wanted, int* framesRead) {
    if (framesRead != nullptr) *framesRead = 0;
    wanted = std::min(wanted, kMaxFramesPerRun);
    if (wanted <= 0) return 0;
    const size_t before = output_.size();
    int remaining = wanted;
    while (remaining > 0) {
        int count = remaining;
        int bytes = 0;
        const bool complete = ReadFrames(position_, frameBuffer_.data(), count, bytes);
        if (count == 0) {
            int64_t next = 0;
            // Damage: go on at the next frame that fits the first one; never step back.
            if (complete && Resync(position_, next) && next > position_) {
                position_ = next;
                continue;
            }
            break;
        }
        position_ += bytes;
        DecodeRun(bytes);
        remaining -= count;
        if (framesRead != nullptr) *framesRead += count;
    }
    return static_cast<int>(output_.size() - before);
}

void TMp3Stream::CollectBatches() {
    gInitMP3.load()(decoderState_);
    // The decoder may hold back the PCM of a batch's frames (it wants the next header, or a
    // frame lacks its bit reservoir after a seek), so only a batch without frames ends the stream.
    while (static_cast<int64_t>(output_.size()) < outputLimit_) {
        int frames = 0;
        DecodeBatch(framesPerBatch_, &frames);
        if (frames == 0) break;
    }
}

// Binds, opens and decodes the whole stream at its own channel count.
int TMp3Stream::DecodeWhole(const char* input) {
    if (!BindDecoder()) return kNoDecoder;
    const int opened = OpenStream(input);
    if (opened != kOk) return opened;
    if (PrepareOutput(-1) == 0) return kCannotOpen;
    CollectBatches();
    gExitMP3.load()(decoderState_);
    UnbindDecoder();
    return kOk;
}

int TMp3Stream::DecodeToWavFile(const char* input, const char* output) {
    const int result = DecodeWhole(input);
    if (result != kOk) return result;
    uint8_t format[16];
    util::MakePcmFormat16(format, channels_, sampleRate_);
    const bool written = util::WriteWavFile(output, format, output_.data(), static_cast<int32_t>(output_.size()));
    return written ? kOk : kWavNotWritten;
}

int TMp3Stream::DecodeToMonoWavFile(const char* input, const char* output) {
    const int result = DecodeWhole(input);
    if (result != kOk) return result;
    int channels = channels_;
    if (channels == 2) {
        output_.Resize(static_cast<size_t>(util::DownmixStereo(output_.data(), static_cast<int32_t>(output_.size()))));
        channels = 1;
    }
    uint8_t format[16];
    util::MakePcmFormat16(format, channels, sampleRate_);
    const bool written = util::WriteWavFile(output, format, output_.data(), static_cast<int32_t>(output_.size()));
    return written ? kOk : kWavNotWritten;
}

int TMp3Stream::DecodeToBuffer(const char* input, int first, int length) {
    if (!BindDecoder()) return kNoDecoder;
    const int opened = OpenStream(input);
    if (opened != kOk) return opened;
    const int64_t bytesPerSecond = int64_t{sampleRate_} * channels_ * 2;
    if (first >= 2) SeekToSecond(first - 1);
    int64_t explicitSize = length != -1 ? int64_t{length} * bytesPerSecond : -1;
    if (explicitSize > 0) {
        // A stretch reaching past the stream's end is the rest of the stream, at its real length.
        const int64_t skipped = int64_t{first > 1 ? first - 1 : 0} * bytesPerSecond;
        const int64_t remaining = (int64_t{frameCount_} - 1) * channels_ * samplesPerFrame_ * 2 - skipped;
        if (remaining <= 0) return kNoFrame;
        if (explicitSize > remaining) explicitSize = -1;
    }
    const int64_t size = PrepareOutput(explicitSize);
    if (size == 0) return kNoDecoder;
    CollectBatches();
    // A stretch keeps its size: what decoding did not deliver is silence.
    if (explicitSize > 0 && static_cast<int64_t>(output_.size()) < size) {
        const size_t missing = static_cast<size_t>(size) - output_.size();
        uint8_t* tail = output_.Tail(missing);
        if (tail != nullptr) {
            std::memset(tail, 0, missing);
            output_.Commit(missing);
        }
    }
    if (channels_ == 2) {
        output_.Resize(static_cast<size_t>(util::DownmixStereo(output_.data(), static_cast<int32_t>(output_.size()))));
    }
    gExitMP3.load()(decoderState_);
    UnbindDecoder();
    return kOk;
}

}  // namespace adec::mp3
