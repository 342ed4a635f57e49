// The MP4 reader over the input as a file: the box walk down to the sample tables, the esds
// decoder configuration, and sample access through stsz/stsc/stco/co64.
#include <cstdio>
#include <memory>
#include <vector>

#include "aac/mp4_reader.h"
#include "fuzz_input.h"

namespace {

using namespace adec::aac;

struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

void CheckTrack(Mp4Reader& reader, int track, size_t fileSize) {
    const Mp4Track& t = reader.Track(track);
    ADEC_FUZZ_CHECK(t.decoderConfig.size() <= fileSize);
    ADEC_FUZZ_CHECK(t.sampleSizes.size() <= fileSize / 4);
    ADEC_FUZZ_CHECK(t.chunkRuns.size() <= fileSize / 12 && t.chunkOffsets.size() <= fileSize / 4);
    const uint32_t n = reader.NumSamples(track);
    ADEC_FUZZ_CHECK(n <= fileSize);
    ADEC_FUZZ_CHECK(reader.SampleSize(track, n) == 0);
    uint64_t total = 0;
    std::vector<uint8_t> sample;
    uint32_t read = 0;
    for (uint32_t i = 0; i < n && read < 4096; ++i) {
        const uint32_t size = reader.SampleSize(track, i);
        total += size;
        if (!reader.ReadSample(track, i, sample, 1u << 16)) continue;
        ++read;
        ADEC_FUZZ_CHECK(sample.size() == size && size <= fileSize);
    }
    if (n < 4096) ADEC_FUZZ_CHECK(total == reader.TotalSampleBytes(track));
    // out of order: back to the start, then a sample further on
    if (n > 0) {
        reader.ReadSample(track, n - 1, sample, 1u << 16);
        reader.ReadSample(track, 0, sample, 1u << 16);
    }
    ADEC_FUZZ_CHECK(!reader.ReadSample(track, n, sample, 1u << 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    adec_fuzz::InputFile input(data, size, ".m4a");
    if (!input.ok()) return 0;
    std::unique_ptr<FILE, Closer> file(std::fopen(input.path(), "rb"));
    if (!file) return 0;
    Mp4Reader reader;
    if (!reader.Open(file.get())) return 0;
    ADEC_FUZZ_CHECK(reader.FileSize() == size);
    ADEC_FUZZ_CHECK(static_cast<size_t>(reader.TotalTracks()) <= size / 8);
    for (int track = 0; track < reader.TotalTracks(); ++track) CheckTrack(reader, track, size);
    std::vector<uint8_t> sample;
    ADEC_FUZZ_CHECK(!reader.ReadSample(-1, 0, sample, 1u << 16));
    ADEC_FUZZ_CHECK(!reader.ReadSample(reader.TotalTracks(), 0, sample, 1u << 16));
    return 0;
}
