/*
 * Picks samples out of raw PCM and counts the peaks and dips in a run of them.
 */
#include "api/waveform.h"

namespace adec::api {

ExtremaCounts CountExtrema(const int16_t* s, size_t n) {
    ExtremaCounts counts;
    for (size_t i = 2; i < n; ++i) {
        const int16_t a = s[i - 2], b = s[i - 1], c = s[i];
        // A plateau counts once: in 1, 3, 3, 2 only the first triple passes, since 3 < 3 fails.
        if (a < b && b >= c) {
            ++counts.maxima;
        } else if (a > b && b <= c) {
            ++counts.minima;
        }
    }
    return counts;
}

void KeepSamples(const uint8_t* pcm, size_t n, int width, size_t step, int16_t* out) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = pcm + i * step;
        out[i] = width == 2 ? static_cast<int16_t>(p[0] | (p[1] << 8)) : static_cast<int16_t>(p[0]);
    }
}

}  // namespace adec::api
