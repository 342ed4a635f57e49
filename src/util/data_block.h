#pragma once
// Creation and release of the decoded-PCM block handed out by the memory decodes:
// the record with new, its data with malloc.
#include <cstdint>

#include "adec.h"

namespace adec::util {

// A block with Length 0 and no data.
tDataBlock* NewDataBlock();
// Releases Data (free), then the record (delete). Null is fine.
void ReleaseDataBlock(tDataBlock* block);

// Two-channel 16-bit frames (L, R) become (L + R) >> 1; returns the new byte count.
int32_t DownmixStereo(uint8_t* pcm, int32_t bytes);
// Frames of `channels` 16-bit samples become their floor mean, the LFE channel (when
// lfeIndex >= 0) left out; returns the new byte count.
int32_t DownmixToMono(uint8_t* pcm, int32_t bytes, int channels, int lfeIndex);

}  // namespace adec::util
