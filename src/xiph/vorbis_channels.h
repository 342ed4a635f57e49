#pragma once
// The Vorbis channel order, which Opus's surround mapping (family 1) shares, and the WAV order
// it leaves in: the layouts Vorbis defines for 3 to 8 channels (L C R; FL FR RL RR; FL C FR RL
// RR; 5.1 FL C FR RL RR LFE; 6.1 FL C FR SL SR RC LFE; 7.1 FL C FR SL SR RL RR LFE). Other
// channel counts the streams leave to the application: they stay as they are, without a mask.
#include <cstddef>
#include <cstdint>

namespace adec::xiph {

// True for the channel counts whose layout Vorbis defines (3 to 8).
bool HasWavLayout(int channels);
// The WAV speaker bits of the layout; 0 when it has none.
uint32_t WavChannelMask(int channels);
// The LFE channel in WAV order (the fourth of 5.1, 6.1 and 7.1); -1 when there is none.
int WavLfeIndex(int channels);
// Puts whole frames of 16-bit little-endian samples from Vorbis order into WAV order, in place.
void ToWavOrder(uint8_t* bytes, size_t n, int channels);

}  // namespace adec::xiph
