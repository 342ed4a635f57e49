/*
 * Carries a decoder's PCM from the stream to a block, a WAV file or a consumer. The format comes
 * first, because stretches and skips are converted to bytes with its frame size; then data arrives
 * through writes or through tail and commit, and finishing completes the output. Stream position
 * counts all bytes passed, while the buffer holds only those inside the stretch. With a consumer
 * the buffer is drained repeatedly; otherwise the down-mix waits until the end.
 */
#include "util/pcm_output.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error_report.h"
#include "util/data_block.h"
#include "util/endian.h"

namespace adec::util {
namespace {

bool WriteAll(FILE* f, const void* bytes, size_t n) { return n == 0 || std::fwrite(bytes, 1, n, f) == n; }

}  // namespace

bool PcmOutput::Begin(const PcmFormat& format) {
    if (format.channels <= 0 || format.sampleRate == 0) return false;
    format_ = format;
    return true;
}

bool PcmOutput::SetStretch(uint64_t firstFrame, uint64_t frames, bool pad) {
    // Before Begin the frame size is 0, so a stretch set too early is refused.
    const uint64_t frameBytes = FrameBytes();
    if (frameBytes == 0) return false;
    // A stretch longer than a block can hold is what a block holds (and one longer than the
    // stream, unpadded, ends with the stream).
    frames = std::min(frames, static_cast<uint64_t>(kMaxPcmBytes) / frameBytes);
    first_ = firstFrame * frameBytes;
    want_ = frames * frameBytes;
    stretch_ = true;
    pad_ = pad;
    return true;
}

size_t PcmOutput::Room() const {
    const uint64_t cap = stretch_ ? std::min(want_, limit_) : limit_;
    return pcm_.size() < cap ? static_cast<size_t>(cap - pcm_.size()) : 0;
}

bool PcmOutput::Full() const { return stretch_ ? pcm_.size() >= want_ : pcm_.size() >= limit_; }

bool PcmOutput::WriteBytes(const uint8_t* bytes, size_t n) {
    const uint64_t from = position_;
    position_ += n;
    // The input is intersected with the stretch. With first_ 400, want_ 200 and position 320, a
    // write of 160 bytes spans 320 to 480; lo is 400 and hi 480, so 80 bytes are kept, starting 80
    // into the input.
    const uint64_t lo = std::max(first_, from);
    const uint64_t hi = stretch_ ? std::min(first_ + want_, position_) : position_;
    // Bytes wholly outside the stretch count as passed and succeed, so a decoder can feed data
    // ahead of it.
    if (lo >= hi) return true;
    const size_t take = static_cast<size_t>(hi - lo);
    if (take > Room()) return false;
    decodedBytes_ += take;
    if (!pcm_.Append(bytes + (lo - from), take)) return false;
    return target_.consumer == nullptr || pcm_.size() < kConsumerPieceBytes || Drain();
}

bool PcmOutput::Drain() {
    // A refusal by the consumer is permanent, so no later piece is offered to it.
    if (consumerFailed_) return false;
    const size_t frame = FrameBytes();
    // A split frame has to wait for its remaining bytes. With 4-byte frames, 262,146 held bytes
    // give 262,144 to down-mix into 131,072, and the last 2 move to the front.
    const size_t whole = frame == 0 ? 0 : pcm_.size() - pcm_.size() % frame;
    size_t n = whole;
    if (format_.channels >= 2)
        n = static_cast<size_t>(DownmixToMono(pcm_.data(), static_cast<int32_t>(whole), format_.channels, format_.lfeIndex));
    if (n > 0 && !target_.consumer->Take(pcm_.data(), n)) consumerFailed_ = true;
    const size_t rest = pcm_.size() - whole;
    if (rest > 0) std::memmove(pcm_.data(), pcm_.data() + whole, rest);
    pcm_.Resize(rest);
    return !consumerFailed_;
}

bool PcmOutput::Write(const int16_t* samples, size_t values) {
    if constexpr (std::endian::native == std::endian::little) {
        return WriteBytes(reinterpret_cast<const uint8_t*>(samples), values * 2);
    } else {
        // Big-endian hosts convert through a small stack buffer, 2048 samples at a time, as the
        // output is little-endian.
        uint8_t piece[4096];
        for (size_t done = 0; done < values;) {
            const size_t n = std::min(values - done, sizeof piece / 2);
            for (size_t i = 0; i < n; ++i) PutLE16(piece + 2 * i, static_cast<uint16_t>(samples[done + i]));
            if (!WriteBytes(piece, n * 2)) return false;
            done += n;
        }
        return true;
    }
}

// The space returned may exceed what is still wanted; Commit discards the surplus.
uint8_t* PcmOutput::Tail(size_t n) { return Room() > 0 ? pcm_.Tail(n) : nullptr; }

void PcmOutput::Commit(size_t n) {
    // The bytes at the tail stand for the stream's [position_, position_ + n).
    const uint64_t from = position_;
    position_ += n;
    const uint64_t lo = std::max(first_, from);
    const uint64_t hi = stretch_ ? std::min(first_ + want_, position_) : position_;
    if (lo >= hi) return;
    const size_t take = std::min(static_cast<size_t>(hi - lo), Room());
    uint8_t* tail = pcm_.data() + pcm_.size();
    // The decoder wrote from the start of the tail, so bytes ahead of the stretch are overwritten
    // by moving the wanted part down.
    if (lo > from) std::memmove(tail, tail + (lo - from), take);
    decodedBytes_ += take;
    pcm_.Commit(take);
    // The result of draining can't be returned here, but consumerFailed_ keeps it and Finish
    // reports it.
    if (target_.consumer != nullptr && pcm_.size() >= kConsumerPieceBytes) Drain();
}

bool PcmOutput::Finish() {
    if (!Begun()) {
        Fail();
        return false;
    }
    if (stretch_ && pad_ && pcm_.size() < want_) {
        // A stream shorter than the stretch ends in silence, so the stretch keeps its length.
        const size_t missing = static_cast<size_t>(want_ - pcm_.size());
        if (uint8_t* tail = pcm_.Tail(missing)) {
            std::memset(tail, 0, missing);
            pcm_.Commit(missing);
            decodedBytes_ += missing;
        }
    }
    // Draining down-mixes by itself, so this returns before the mono step.
    if (target_.consumer != nullptr) return Drain();
    int channels = format_.channels;
    if (target_.mono && channels >= 2) {
        const int32_t n = DownmixToMono(pcm_.data(), static_cast<int32_t>(pcm_.size()), channels, format_.lfeIndex);
        pcm_.Resize(static_cast<size_t>(n));
        channels = 1;
    }
    if (target_.wavPath == nullptr) return true;
    FILE* out = std::fopen(target_.wavPath, "wb");
    if (out == nullptr) {
        platform::NoteSystemError(errno);
        return false;
    }
    uint8_t header[kMaxWavHeaderBytes];
    // The speaker mask describes the original channel order, so it becomes 0 once the channels are
    // mixed into one.
    const WavFormat wav{channels, format_.sampleRate, channels == format_.channels ? format_.channelMask : 0};
    headerBytes_ = BuildWavHeader(header, wav, pcm_.size(), target_.sizePolicy);
    bool ok = WriteAll(out, header, headerBytes_) && WriteAll(out, pcm_.data(), pcm_.size());
    if (!ok) platform::NoteSystemError(errno);  // the reason the caller is told
    // Buffered bytes may reach the disk only at close, so its result counts too; an earlier write
    // error keeps its own reason.
    if (std::fclose(out) != 0 && ok) {
        platform::NoteSystemError(errno);
        ok = false;
    }
    return ok;
}

void PcmOutput::Fail() {
    // Only a WAV target that asks for an empty file is touched; opening it for writing creates or
    // truncates it.
    if (target_.wavPath == nullptr || target_.failed != FailedWav::kEmptyFile) return;
    if (FILE* out = std::fopen(target_.wavPath, "wb")) std::fclose(out);
}

tDataBlock* PcmOutput::TakeBlock() {
    tDataBlock* block = NewDataBlock();
    pcm_.MoveInto(block);
    return block;
}

}  // namespace adec::util
