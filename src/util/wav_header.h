#pragma once
// The one RIFF/WAVE header of 16-bit PCM that every decode writes: the plain 44-byte form,
// or the 68-byte extensible form that names the speakers of its channels.
#include <cstddef>
#include <cstdint>

namespace adec::util {

inline constexpr size_t kPlainWavHeaderBytes = 44;
inline constexpr size_t kExtensibleWavHeaderBytes = 68;
inline constexpr size_t kMaxWavHeaderBytes = kExtensibleWavHeaderBytes;

// How the header states the sizes of the RIFF chunk and the data chunk.
enum class WavSizePolicy {
    // The true sizes, capped at 2^32 - 256 so a reader never sees them wrap.
    kExact,
    // As kExact, but no data (or more than an int32 counts) gives the streaming sizes of a
    // RIFF chunk of 0x7FFFFFFF bytes, which readers take as "read to the end".
    kStreamingWhenUnknown,
};

struct WavFormat {
    int channels = 0;
    uint32_t sampleRate = 0;
    uint32_t channelMask = 0;  // speaker bits (0x3F: 5.1); 0 gives the plain form
};

// Writes the header for `dataBytes` of PCM into out (room for kMaxWavHeaderBytes) and
// returns its length.
size_t BuildWavHeader(uint8_t* out, const WavFormat& format, uint64_t dataBytes,
                      WavSizePolicy policy = WavSizePolicy::kExact);

}  // namespace adec::util
