#include "facade/quality.h"

namespace adec::facade {
namespace {

constexpr int kLow = 1, kMedium = 2, kHigh = 3;

// Class 3 at or above `high` kbit/s (from 44100 Hz on), class 2 above `medium`, else 1.
// A negative `high` means the format never reaches class 3.
int ByBitrate(int rate, int kbps, int high, int medium) {
    if (high >= 0 && rate >= 44100 && kbps >= high) return kHigh;
    return kbps > medium ? kMedium : kLow;
}

int ClassOf(const TMetaData& m) {
    const bool fullStereo = m.Channels == 2 && m.BitsPerSample >= 16;
    const int rate = m.SampleRate, kbps = m.Bitrate;
    switch (m.CodecType) {
        case ADEC_CODEC_MPEG1:
            if (!fullStereo) return kLow;
            return ByBitrate(rate, kbps, m.BitrateMode == ADEC_BITRATE_CONSTANT ? 160 : 192, 112);
        case ADEC_CODEC_MPEG2:
            return fullStereo ? ByBitrate(rate, kbps, -1, 112) : kLow;
        case ADEC_CODEC_MPEG25:
            return kLow;
        case ADEC_CODEC_OGG:
            return rate < 22050 || !fullStereo ? kLow : ByBitrate(rate, kbps, 140, 80);
        case ADEC_CODEC_AAC:
            return rate < 22050 || !fullStereo ? kLow : ByBitrate(rate, kbps, 128, 64);
        case ADEC_CODEC_FLAC:
            // lossless: the bit rate says nothing of the quality, the rate and channels do
            if (rate >= 44100 && m.Channels >= 2) return kHigh;
            return rate >= 22050 ? kMedium : kLow;
        case ADEC_CODEC_OPUS:
            // Opus always runs at 48 kHz and is transparent at lower rates than the older codecs:
            // two channels at 128 kbit/s or more class 3, at 64 or more class 2
            if (!fullStereo) return kLow;
            return kbps >= 128 ? kHigh : kbps >= 64 ? kMedium : kLow;
        default:
            return 0;
    }
}

}  // namespace

int ClassifyQuality(TMetaData* meta) {
    if (meta == nullptr) return 0;
    const int cls = ClassOf(*meta);
    if (cls != 0) meta->QualityClass = static_cast<int8_t>(cls);
    return meta->QualityClass;
}

}  // namespace adec::facade
