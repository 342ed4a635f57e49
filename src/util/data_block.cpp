/*
 * Down-mixes interleaved little-endian 16-bit PCM in place and creates and frees the data block
 * records. The down-mix runs forward over one buffer and returns the shorter byte count, which the
 * caller must adopt because the old bytes past it stay there. Two channels without an LFE take the
 * shift path; other layouts take the floor mean, which agrees with it.
 */
#include "util/data_block.h"

#include <cstdlib>
#include <cstring>

namespace adec::util {
namespace {

int16_t SampleAt(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
void StoreSample(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
// Floor division, so a two-channel mean is exactly the arithmetic shift (L + R) >> 1.
int32_t FloorDiv(int32_t a, int32_t b) {
    // C++ division truncates toward zero, so a negative sum with a remainder needs one less: -7 /
    // 2 gives -3, corrected to -4, the same as -7 >> 1.
    int32_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

}  // namespace

tDataBlock* NewDataBlock() {
    auto* block = new tDataBlock;
    block->Length = 0;
    block->Data = nullptr;
    return block;
}

void ReleaseDataBlock(tDataBlock* block) {
    if (block == nullptr) return;
    std::free(block->Data);
    delete block;
}

int32_t DownmixStereo(uint8_t* pcm, int32_t bytes) {
    if (pcm == nullptr || bytes <= 0) return bytes;
    // A trailing partial frame is dropped: 10 bytes hold 2 frames and yield 4 bytes.
    const int32_t frames = bytes / 4;
    for (int32_t f = 0; f < frames; ++f) {
        const int32_t sum = SampleAt(pcm + 4 * static_cast<size_t>(f)) + SampleAt(pcm + 4 * static_cast<size_t>(f) + 2);
        StoreSample(pcm + 2 * static_cast<size_t>(f), sum >> 1);  // arithmetic shift: rounds toward minus infinity
    }
    return frames * 2;
}

int32_t DownmixToMono(uint8_t* pcm, int32_t bytes, int channels, int lfeIndex) {
    if (pcm == nullptr || bytes <= 0 || channels <= 1) return bytes;
    if (channels == 2 && lfeIndex < 0) return DownmixStereo(pcm, bytes);
    const int32_t frameBytes = 2 * channels;
    const int32_t frames = bytes / frameBytes;
    // An lfeIndex outside the frame excludes nothing, so the divisor must stay the full channel
    // count.
    const int32_t used = channels - ((lfeIndex >= 0 && lfeIndex < channels) ? 1 : 0);
    for (int32_t f = 0; f < frames; ++f) {
        const uint8_t* in = pcm + static_cast<size_t>(f) * frameBytes;
        int32_t sum = 0;
        for (int c = 0; c < channels; ++c) {
            if (c != lfeIndex) sum += SampleAt(in + 2 * c);
        }
        StoreSample(pcm + static_cast<size_t>(f) * 2, FloorDiv(sum, used));
    }
    return frames * 2;
}

}  // namespace adec::util
