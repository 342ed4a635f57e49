#pragma once
// Synthetic music-like PCM and the text form of the indexer's results, shared by the golden
// test and the stand-alone golden program (built for other targets, e.g. 32-bit).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "indexer/indexator.h"

namespace adec::indexer {

inline int Triangle(int phase, int period, int amplitude) {
    const int half = period / 2;
    return phase < half ? -amplitude + 2 * amplitude * phase / half
                        : amplitude - 2 * amplitude * (phase - half) / (period - half);
}

// Integer-only synthetic music-like PCM (16-bit little-endian, one channel): two tones whose
// pitches step every 2 and 3 seconds, an amplitude that steps every 250 ms, and noise.
// Nothing in it depends on a math library or a tool version.
inline std::vector<uint8_t> SyntheticPcm(int rate, int seconds) {
    static const int kLowPeriodsMs10[] = {45, 60, 38, 75, 52, 41, 66};  // 1/100 ms
    static const int kHighPeriodsUs[] = {650, 480, 800, 560, 420};
    const size_t n = static_cast<size_t>(rate) * static_cast<size_t>(seconds);
    std::vector<uint8_t> pcm(2 * n);
    uint32_t seed = 20261222;
    for (size_t k = 0; k < n; ++k) {
        const int t = static_cast<int>(k);
        const int low = kLowPeriodsMs10[(t / (2 * rate)) % 7] * rate / 10000;
        const int high = kHighPeriodsUs[(t / (3 * rate)) % 5] * rate / 1000000;
        const int level = 2 + ((t / (rate / 4)) * 37) % 11;
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>((seed >> 16) & 1023) - 512;
        int v = Triangle(t % low, low, 250) * level + Triangle(t % high, high, 180) * (13 - level) + noise;
        v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
        pcm[2 * k] = static_cast<uint8_t>(v & 0xFF);
        pcm[2 * k + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    return pcm;
}

inline std::string Ints(const std::vector<int32_t>& v, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        out += std::to_string(v[static_cast<size_t>(i)]);
    }
    return out + "]";
}

inline std::string Pairs(const TVesk_Indexator& idx, int list) {
    std::string out = "[";
    int code = 0, position = 0;
    for (int i = 0; idx.GetPair(i, &code, &position, list); ++i) {
        out += i ? ",[" : "[";
        out += std::to_string(code);
        out += ',';
        out += std::to_string(position);
        out += ']';
    }
    return out + "]";
}

// The results in the form the golden file keeps them.
inline std::string Describe(const TVesk_Indexator& idx) {
    const int frames = std::min(idx.Analyzer(1).FrameCount(), idx.Analyzer(2).FrameCount());
    return "{\"FrameCount\":" + std::to_string(frames) + ",\n\"Band1Values\":" +
           Ints(idx.Analyzer(1).Features(), frames) + ",\n\"Band2Values\":" + Ints(idx.Analyzer(2).Features(), frames) +
           ",\n\"FeatureCodes\":" + Pairs(idx, 1) + ",\n\"EnvelopeCodes\":" + Pairs(idx, 2) + "}\n";
}

}  // namespace adec::indexer
