#pragma once
// FLAC frame headers: enough of them to tell where the last frame of a stream ends in
// samples when STREAMINFO does not say.
#include <cstddef>
#include <cstdint>
#include <span>

#include "flac/flac_blocks.h"

namespace adec::flac {

struct FrameHeader {
    bool variableBlocking = false;
    uint64_t number = 0;     // frame number (fixed blocking) or first sample (variable blocking)
    uint32_t blockSize = 0;  // samples per channel
    uint32_t sampleRate = 0; // 0: the stream's rate
    uint32_t channels = 0;
    size_t headerBytes = 0;  // CRC-8 included
};

// Parses a frame header at the start of bytes: sync code, reserved bits and codes, the coded
// number, the CRC-8. False for anything that is no valid frame header.
bool ParseFrameHeader(std::span<const uint8_t> bytes, FrameHeader& header);

// The first sample of the frame: its number times the stream's block size under fixed blocking.
uint64_t FirstSample(const FrameHeader& header, const StreamInfo& info);

// Samples per channel up to the end of the last frame found in the final `window` bytes of
// the audio (searched from the end), or 0 when none is found there.
uint64_t SamplesToLastFrame(const ReadAt& read, const FlacLayout& layout, size_t window);

}  // namespace adec::flac
