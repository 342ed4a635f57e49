// Micro-benchmarks of the decode paths on the bundled sample.
#include <benchmark/benchmark.h>

#include "adec.h"

namespace {

void BM_OggDecodeToMemory(benchmark::State& state) {
    const std::string path = std::string(ADEC_SAMPLES_DIR) + "/tones.ogg";
    for (auto _ : state) {
        CAdec dec;
        dec.Open(path.c_str());
        tDataBlock* block = dec.DecodeToMemory();
        benchmark::DoNotOptimize(block);
        FreeDataBlock(block);
    }
}
BENCHMARK(BM_OggDecodeToMemory)->Unit(benchmark::kMillisecond);

}  // namespace
