#pragma once
// Decoding FLAC (native or in Ogg) through libFLAC's stream decoder to interleaved 16-bit PCM.
//
// Depth rule, the same for every call so that the PCM and everything computed from it repeat:
// a sample of d > 16 bits becomes (s + 2^(d-17)) >> (d-16), rounding half up, and a result
// past 32767 is held at 32767 (no dither); a sample of d < 16 bits becomes s << (16 - d).
#include <cstdint>

#include "util/pcm_buffer.h"

namespace adec::flac {

enum class Container { Native, Ogg };

inline constexpr uint32_t kWholeStream = UINT32_MAX;

struct DecodeRequest {
    Container container = Container::Native;
    bool mono = false;              // one channel: (L + R) >> 1, or the floor mean of all but LFE
    uint32_t firstSecond = 0;         // the stretch starts at this second (from 0)
    uint32_t seconds = kWholeStream;  // and holds this many at most
};

struct Decoded {
    uint32_t channels = 0;  // of the stream (the PCM has one when the request was mono)
    uint32_t sampleRate = 0;
    uint32_t sourceBits = 0;
    util::PcmBuffer pcm;
};

// False when the file cannot be opened as FLAC, memory or the block size limit runs out.
// A stream damaged part way keeps what was decoded before the damage.
bool Decode(const char* path, const DecodeRequest& request, Decoded& out);

// The depth rule for one sample of `bits` bits.
inline int16_t To16(int32_t s, uint32_t bits) {
    if (bits == 16) return static_cast<int16_t>(s);
    if (bits < 16) return static_cast<int16_t>(static_cast<uint32_t>(s) << (16 - bits));
    const uint32_t shift = bits - 16;
    const int64_t v = (static_cast<int64_t>(s) + (int64_t{1} << (shift - 1))) >> shift;
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Index of the LFE channel in FLAC's channel order, or -1.
inline int LfeIndex(uint32_t channels) { return channels >= 6 ? 3 : -1; }

}  // namespace adec::flac
