// The indexer's cost: the analysis alone on 48 s of synthetic PCM, and for each file named in
// ADEC_INDEX_BENCH_FILES (colon-separated) the decode of the 48 s stretch alone beside the
// whole ProcessFileA call (decode + quality class + analysis).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adec.h"
#include "indexer/band_filter.h"
#include "indexer/indexator.h"

namespace {

// Integer-only music-like PCM: two stepping tones, a stepping level and noise.
std::vector<uint8_t> SyntheticPcm(int rate, int seconds) {
    const size_t n = static_cast<size_t>(rate) * static_cast<size_t>(seconds);
    std::vector<uint8_t> pcm(2 * n);
    uint32_t seed = 1;
    for (size_t k = 0; k < n; ++k) {
        const int t = static_cast<int>(k);
        // The low period runs through 80, 120, 160, 200 and 240 samples, two seconds each, and the
        // high one through 18, 24, 30 and 36, three seconds each. At 44100 Hz a period of 80
        // samples is about 551 Hz.
        const int low = 80 + 40 * ((t / (2 * rate)) % 5);
        const int high = 18 + 6 * ((t / (3 * rate)) % 4);
        // Unsigned arithmetic wraps modulo 2^32, and the fixed seed makes the noise the same in
        // each run.
        seed = seed * 1664525u + 1013904223u;
        // Both waves are sawteeth around zero, so a longer period is also a louder one. At the
        // longest periods the terms span -7200 to 7140, -3600 to 3400 and 0 to 511, which keeps v
        // between -10800 and 11051, inside a 16-bit sample.
        const int v = ((t % low) - low / 2) * 60 + ((t % high) - high / 2) * 200 + static_cast<int>((seed >> 20) & 511);
        pcm[2 * k] = static_cast<uint8_t>(v & 0xFF);
        pcm[2 * k + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    return pcm;
}

void BM_AnalysisOf48Seconds(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const auto pcm = SyntheticPcm(rate, 48);
    // Has to agree with what SyntheticPcm writes, 16-bit mono: 2 * rate bytes a second, 88200 at
    // 44100 Hz.
    TPcmFormat format{1, 1, static_cast<uint32_t>(rate), static_cast<uint32_t>(2 * rate), 2, 16, 0};
    for (auto _ : state) {
        // A new indexer for each pass, so no state carries over from the pass before.
        adec::indexer::TVesk_Indexator idx;
        benchmark::DoNotOptimize(idx.Process(pcm.data(), static_cast<int>(pcm.size()), &format));
    }
}
BENCHMARK(BM_AnalysisOf48Seconds)->Arg(44100)->Arg(16000)->Unit(benchmark::kMillisecond);

// The band filters alone on 48 s at 22050 Hz.
void BM_BandFilters(benchmark::State& state) {
    const auto pcm = SyntheticPcm(22050, 48);
    std::vector<int16_t> in(pcm.size() / 2), band1(in.size()), band2(in.size());
    // The PCM is stored low byte first, so a plain copy yields the samples on a little-endian
    // host.
    std::memcpy(in.data(), pcm.data(), pcm.size());
    for (auto _ : state) {
        adec::indexer::BandPassSamples(in.data(), band1.data(), band2.data(), static_cast<int>(in.size()), 22050);
        benchmark::DoNotOptimize(band1.data());
    }
}
BENCHMARK(BM_BandFilters)->Unit(benchmark::kMillisecond);

// The path is taken by value because the string it is registered with is gone by the time the
// benchmark runs.
void DecodeStretch(benchmark::State& state, std::string path) {
    for (auto _ : state) {
        CAdec dec;
        dec.Open(path.c_str());
        tDataBlock* block = dec.DecodeToMemory_partly(1, 48);
        benchmark::DoNotOptimize(block);
        FreeDataBlock(block);
    }
}

void IndexFile(benchmark::State& state, std::string path) {
    const TIndexParams params{45000, 3000, 100, 15000};
    for (auto _ : state) {
        TMetaData meta;
        // The zero fill, with the copy stopping one short of the field, keeps FilePath terminated.
        std::memset(&meta, 0, sizeof meta);
        std::strncpy(meta.FilePath, path.c_str(), sizeof meta.FilePath - 1);
        TFrameValues values{};
        TCodeList envelope{}, feature{};
        if (ProcessFileA(&meta, &values, &envelope, &feature, &params) != 0) {
            state.SkipWithError("ProcessFileA failed");
            break;
        }
        FreeBuffer(values.Band1Values);
        FreeBuffer(values.Band2Values);
        FreeBuffer(envelope.Items);
        FreeBuffer(feature.Items);
    }
}

// Registers the per-file benchmarks before main runs.
const bool kRegistered = [] {
    const char* files = std::getenv("ADEC_INDEX_BENCH_FILES");
    if (files == nullptr) return false;
    std::string list = files;
    size_t at = 0;
    // An empty piece is skipped: "a.mp3::b.ogg" registers two files. After a trailing colon `at`
    // equals the size, where substr still returns an empty string.
    while (at <= list.size()) {
        const size_t colon = list.find(':', at);
        const std::string path = list.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (!path.empty()) {
            // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
            // becomes the name.
            const std::string name = path.substr(path.find_last_of('/') + 1);
            benchmark::RegisterBenchmark(("BM_DecodeStretch48/" + name).c_str(), DecodeStretch, path)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_ProcessFileA/" + name).c_str(), IndexFile, path)
                ->Unit(benchmark::kMillisecond);
        }
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return true;
}();

}  // namespace
