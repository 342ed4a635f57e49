#include "aac/aac_frame_sink.h"

#include <algorithm>

#include "aac/aac_decoder.h"
#include "platform/error_report.h"

namespace adec::aac {
namespace {

constexpr unsigned long kMaxSampleRate = 192000;
// The first reservation of a stretch: a 48-second stretch of 6 channels at 48 kHz fits.
constexpr uint64_t kStretchReserveBytes = uint64_t{32} << 20;

int LfeIndexOf(const NeAACDecFrameInfo& info, uint32_t mask) {
    if (mask != 0) return kLfeIndexAfterReorder;
    for (int i = 0; i < info.channels; ++i) {
        if (info.channel_position[i] == LFE_CHANNEL) return i;
    }
    return -1;
}

}  // namespace

uint32_t AacChannelMask(int channels, int lfeChannels) { return channels == 6 && lfeChannels != 0 ? kMask51 : 0; }

void ReorderTo51(const int16_t* in, int16_t* out, uint32_t count) {
    for (uint32_t i = 0; i + 6 <= count; i += 6) {
        out[i + 0] = in[i + 1];
        out[i + 1] = in[i + 2];
        out[i + 2] = in[i + 0];
        out[i + 3] = in[i + 5];
        out[i + 4] = in[i + 3];
        out[i + 5] = in[i + 4];
    }
}

bool AacFrameSink::Open(const NeAACDecFrameInfo& info) {
    const unsigned channels = info.channels;
    if (channels == 0 || channels > kMaxChannels || info.samplerate == 0 || info.samplerate > kMaxSampleRate) {
        platform::ShowErrorBox("Error: %s\n", "unsupported channel count or sample rate");
        return false;
    }
    const uint32_t mask = AacChannelMask(static_cast<int>(channels), info.num_lfe_channels);
    const branch::PcmFormat format{static_cast<uint32_t>(info.samplerate), static_cast<int>(channels), mask,
                                   LfeIndexOf(info, mask)};
    if (!out_.Begin(format)) return false;
    if (request_.stretch) {
        const uint64_t perSecond = info.samplerate;
        // A stream shorter than the stretch ends the stretch: a stretch longer than the file
        // is the file, for any length asked. The first reservation grows when a stream holds more.
        const uint64_t wanted = perSecond * static_cast<uint64_t>(request_.lengthSeconds) * out_.FrameBytes();
        if (!out_.SetStretch(perSecond * static_cast<uint64_t>(request_.firstSecond - 1),
                             perSecond * static_cast<uint64_t>(request_.lengthSeconds), false) ||
            !out_.Reserve(static_cast<int64_t>(std::min(wanted, kStretchReserveBytes)), util::kMaxPcmBytes)) {
            return false;
        }
    }
    out_.Skip(skippedFrames_ * skippedFrameLength_);
    channels_ = channels;
    sampleRate_ = info.samplerate;
    open_ = true;
    return true;
}

void AacFrameSink::Reserve(int64_t claimedBytes, int64_t fileSize) {
    if (!request_.stretch) out_.Reserve(claimedBytes, fileSize);
}

bool AacFrameSink::Take(const NeAACDecFrameInfo& info, const int16_t* samples) {
    if (!open_ && !Open(info)) return false;
    if (info.channels != channels_ || info.samplerate != sampleRate_ || info.samples % channels_ != 0 ||
        info.samples / channels_ > kMaxFrameSamplesPerChannel) {
        platform::ShowErrorBox("Error: %s\n", "the stream changed its channel layout or sample rate");
        return false;
    }
    const auto n = static_cast<uint32_t>(info.samples);
    if (n == 0) return true;
    if (samples == nullptr) return false;
    if (out_.Format().channelMask != 0) {
        ReorderTo51(samples, reordered_, n);
        samples = reordered_;
    }
    if (!out_.Write(samples, n)) return false;
    return !request_.stretch || !out_.Full();
}

}  // namespace adec::aac
