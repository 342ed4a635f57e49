#include "opus/opus_pcm.h"

#include <cmath>

#include <opus.h>

namespace adec::opus {
namespace {

// Below 2^-16 a value times 32768 is at most 0.5, which rounds to 0 (a tie goes to even).
constexpr float kSmallest = 1.0f / 65536.0f;
// From 2^-16 on a float's lowest bit is at least 2^-39, so value * 2^39 is an exact integer:
// the sample in fixed point with 24 fraction bits. Scaling by a power of two and truncating an
// integral value are exact, so no rounding mode of the caller's can change the result.
constexpr float kFixedScale = 549755813888.0f;  // 2^39
constexpr int kFractionBits = 24;

int16_t Convert(float x) {
    if (std::isnan(x) || std::fabs(x) <= kSmallest) return 0;
    if (x >= 1.0f) return 32767;
    if (x <= -1.0f) return -32768;
    const auto q = static_cast<int64_t>(x * kFixedScale);
    const int64_t half = int64_t{1} << (kFractionBits - 1);
    // round half to even; the shift of a negative value is arithmetic
    const int64_t r = (q + half - 1 + ((q >> kFractionBits) & 1)) >> kFractionBits;
    return static_cast<int16_t>(r > 32767 ? 32767 : r);
}

}  // namespace

void PcmConverter::SoftClip(float* pcm, int frames) {
    if (frames > 0) opus_pcm_soft_clip(pcm, frames, channels_, clip_.data());
}

void PcmConverter::ToInt16(const float* pcm, size_t values, int16_t* out) {
    for (size_t i = 0; i < values; ++i) out[i] = Convert(pcm[i]);
}

}  // namespace adec::opus
