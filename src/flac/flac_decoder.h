#pragma once
// Decoding FLAC (native or in Ogg) through libFLAC's stream decoder into the PCM output path.
//
// Depth rule, the same for every call so that the PCM and everything computed from it repeat:
// a sample of d > 16 bits becomes (s + 2^(d-17)) >> (d-16), rounding half up, and a result
// past 32767 is held at 32767 (no dither); a sample of d < 16 bits becomes s << (16 - d).
#include <cstdint>

#include "branch/format_branch.h"

namespace adec::flac {

enum class Container { Native, Ogg };

enum class DecodeOutcome {
    kDecoded,     // the stream (or the part before damage) went to the output
    kCannotOpen,  // the file cannot be opened
    kNotFlac,     // libFLAC found no stream
    kFailed,      // the output refused more PCM (memory, a block's size), or a stretch out of range
};

// The whole stream, or with `stretch` the `seconds` seconds from second `firstSecond` (from 0)
// on, to `out`, which this call Begins with the stream's format. fileSize receives the input's size.
DecodeOutcome DecodeInto(const char* path, Container container, bool stretch, uint64_t firstSecond, uint64_t seconds,
                         branch::PcmSink& out, int64_t& fileSize);

// The depth rule for one sample of `bits` bits.
inline int16_t To16(int32_t s, uint32_t bits) {
    if (bits == 16) return static_cast<int16_t>(s);
    if (bits < 16) return static_cast<int16_t>(static_cast<uint32_t>(s) << (16 - bits));
    const uint32_t shift = bits - 16;
    const int64_t v = (static_cast<int64_t>(s) + (int64_t{1} << (shift - 1))) >> shift;
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// FLAC's channel orders: the LFE channel (the fourth of six or more) and the speaker bits that
// WAVE's extensible header gives them (none for one and two channels).
inline int LfeIndex(uint32_t channels) { return channels >= 6 ? 3 : -1; }
uint32_t ChannelMask(uint32_t channels);

}  // namespace adec::flac
