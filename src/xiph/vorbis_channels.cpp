#include "xiph/vorbis_channels.h"

#include <cstring>

namespace adec::xiph {
namespace {

// In WAV order: order[i] is the Vorbis channel that goes to WAV position i, mask the speaker bits.
struct WavLayout {
    uint32_t mask;
    int order[8];
};
constexpr WavLayout kWavLayouts[9] = {
    {}, {}, {},
    {0x007, {0, 2, 1}},
    {0x033, {0, 1, 2, 3}},
    {0x037, {0, 2, 1, 3, 4}},
    {0x03F, {0, 2, 1, 5, 3, 4}},
    {0x70F, {0, 2, 1, 6, 5, 3, 4}},
    {0x63F, {0, 2, 1, 7, 5, 6, 3, 4}},
};
constexpr int kMaxReorderedChannels = 8;
// After the reorder LFE is the fourth channel of the 6-, 7- and 8-channel layouts.
constexpr int kWavLfeIndex = 3;

}  // namespace

bool HasWavLayout(int channels) { return channels >= 3 && channels <= kMaxReorderedChannels; }

uint32_t WavChannelMask(int channels) { return HasWavLayout(channels) ? kWavLayouts[channels].mask : 0; }

int WavLfeIndex(int channels) { return channels >= 6 && channels <= kMaxReorderedChannels ? kWavLfeIndex : -1; }

void ToWavOrder(uint8_t* bytes, size_t n, int channels) {
    if (!HasWavLayout(channels)) return;
    const int* order = kWavLayouts[channels].order;
    const size_t frameBytes = 2 * static_cast<size_t>(channels);
    uint8_t frame[2 * kMaxReorderedChannels];
    for (size_t at = 0; at + frameBytes <= n; at += frameBytes) {
        std::memcpy(frame, bytes + at, frameBytes);
        for (int c = 0; c < channels; ++c) std::memcpy(bytes + at + 2 * c, frame + 2 * order[c], 2);
    }
}

}  // namespace adec::xiph
