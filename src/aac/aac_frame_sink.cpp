/*
 * Turns decoded frames into the request's PCM block and WAV header. The first frame taken opens
 * the writer and fixes the channel count and sample rate that later frames must match. For a
 * stretch, opening also turns seconds into a window counted in 16-bit values over all channels,
 * and frames are cut to it. Finish has to come last, because the header built at opening describes
 * zero samples.
 */
#include "aac/aac_frame_sink.h"

#include <algorithm>

#include "aac/aac_decoder.h"
#include "aac/aac_error_box.h"

namespace adec::aac {
namespace {

constexpr unsigned long kMaxSampleRate = 192000;
// The first reservation of a stretch: a 48-second stretch of 6 channels at 48 kHz fits.
constexpr uint64_t kStretchReserveBytes = uint64_t{32} << 20;

// A mask means AppendPcm reorders the frame, so the LFE index is fixed; otherwise the decoder's
// own order stays and its position table is searched. -1 means no LFE channel.
int LfeIndexOf(const NeAACDecFrameInfo& info, int32_t mask) {
    if (mask != 0) return kLfeIndexAfterReorder;
    for (int i = 0; i < info.channels; ++i) {
        if (info.channel_position[i] == LFE_CHANNEL) return i;
    }
    return -1;
}

}  // namespace

bool AacFrameSink::Open(const NeAACDecFrameInfo& info) {
    const unsigned channels = info.channels;
    if (channels == 0 || channels > kMaxChannels || info.samplerate == 0 || info.samplerate > kMaxSampleRate) {
        ShowErrorBox("Error: %s\n", "unsupported channel count or sample rate");
        return false;
    }
    if (request_.mode == TAacDecodeRequest::Mode::Stretch) {
        const uint64_t perSecond = uint64_t{info.samplerate} * channels;
        // firstSecond counts from 1: at 48 kHz stereo, second 3 starts at value 96000 * 2 =
        // 192000.
        start_ = perSecond * static_cast<uint64_t>(request_.firstSecond - 1);
        // A stretch longer than the stream ends with it; no block holds more than kMaxPcmBytes.
        const uint64_t most = static_cast<uint64_t>(util::kMaxPcmBytes) / 2 / channels * channels;
        want_ = std::min(most, perSecond * static_cast<uint64_t>(request_.lengthSeconds));
        const uint64_t reserve = std::min<uint64_t>(want_ * 2, kStretchReserveBytes);  // grows when a stream holds more
        if (!request_.pcm->ReserveFor(static_cast<int64_t>(reserve), util::kMaxPcmBytes)) return false;
    }
    // Skipped frames count as already passed, so position_ and start_ are both measured from the
    // beginning of the stream.
    position_ = skippedFrames_ * skippedFrameLength_ * channels;
    const int32_t mask = AacChannelMask(static_cast<int>(channels), info.num_lfe_channels);
    writer_ = OpenPcmWriter(request_.header, static_cast<uint32_t>(info.samplerate), channels, kOutputFormat16Bit, mask,
                            request_.mono);
    if (!writer_) return false;
    if (request_.format != nullptr) {
        *request_.format = TAacDecodedFormat{static_cast<uint32_t>(info.samplerate), static_cast<int>(channels),
                                             LfeIndexOf(info, mask)};
    }
    return true;
}

void AacFrameSink::Reserve(int64_t claimedBytes, int64_t fileSize) {
    if (request_.mode == TAacDecodeRequest::Mode::Whole) request_.pcm->ReserveFor(claimedBytes, fileSize);
}

bool AacFrameSink::Keep(const int16_t* samples, uint32_t count) {
    if (!AppendPcm(*writer_, samples, count, *request_.pcm)) return false;
    kept_ += count;
    return true;
}

bool AacFrameSink::Take(const NeAACDecFrameInfo& info, const int16_t* samples) {
    if (!writer_ && !Open(info)) return false;
    const uint32_t channels = writer_->channels;
    if (info.channels != channels || info.samplerate != writer_->sampleRate || info.samples % channels != 0 ||
        info.samples / channels > kMaxFrameSamplesPerChannel) {
        ShowErrorBox("Error: %s\n", "the stream changed its channel layout or sample rate");
        return false;
    }
    const auto n = static_cast<uint32_t>(info.samples);
    // An empty frame may come without samples, so this test goes before the null test.
    if (n == 0) return true;
    if (samples == nullptr) return false;
    if (request_.mode != TAacDecodeRequest::Mode::Stretch) return Keep(samples, n);
    // The overlap of frame and window. With start_ 192000, position_ 190464 and n 2048, the first
    // 1536 values are dropped and the last 512 kept.
    const uint64_t lo = std::max(start_, position_);
    const uint64_t hi = std::min(start_ + want_, position_ + n);
    if (lo < hi && !Keep(samples + (lo - position_), static_cast<uint32_t>(hi - lo))) return false;
    position_ += n;
    // False here means the stretch is full, not a failure: this frame's share is already stored.
    return kept_ < want_;
}

// Without a taken frame the header is left alone; the reset makes a second call do nothing.
void AacFrameSink::Finish() {
    if (!writer_) return;
    // A stream shorter than the stretch ends the stretch: a stretch longer than the
    // file is the file, for any length asked.
    ClosePcmWriter(*writer_, request_.header, request_.mono);
    writer_.reset();
}

}  // namespace adec::aac
