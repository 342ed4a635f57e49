/*
 * Fills a caller's buffer with a WAV header in one pass. Whether a channel mask is set picks the
 * form and its length, and the sizes are worked out in 64 bits before any field is written. The
 * policy may then replace them, and both are clamped as they are stored.
 */
#include "util/wav_header.h"

#include <algorithm>
#include <cstring>

#include "util/endian.h"

namespace adec::util {
namespace {

constexpr uint64_t kSizeCap = 4294967040ULL;  // 2^32 - 256
constexpr uint64_t kStreamingRiff = 0x7FFFFFFF;
constexpr uint16_t kFormatPcm = 1, kFormatExtensible = 0xFFFE;
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint32_t Capped(uint64_t v) { return static_cast<uint32_t>(std::min(v, kSizeCap)); }

}  // namespace

size_t BuildWavHeader(uint8_t* out, const WavFormat& format, uint64_t dataBytes, WavSizePolicy policy) {
    const bool extensible = format.channelMask != 0;
    const size_t length = extensible ? kExtensibleWavHeaderBytes : kPlainWavHeaderBytes;
    const auto channels = static_cast<uint32_t>(format.channels);
    std::memset(out, 0, length);
    // The RIFF size leaves out its own tag and size field, hence the 8: 1000 data bytes in the
    // plain form give 1036.
    uint64_t riff = dataBytes + length - 8;
    uint64_t data = dataBytes;
    if (policy == WavSizePolicy::kStreamingWhenUnknown && (dataBytes == 0 || dataBytes >= kStreamingRiff)) {
        // With the plain form this stores 0x7FFFFFF7 and a data size of 0x7FFFFFD3, so both
        // describe a file ending at the same byte.
        riff = kStreamingRiff - 8;
        data = kStreamingRiff - length;
    }
    std::memcpy(out, "RIFF", 4);
    PutLE32(out + 4, Capped(riff));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    PutLE32(out + 16, extensible ? 40 : 16);
    PutLE16(out + 20, extensible ? kFormatExtensible : kFormatPcm);
    PutLE16(out + 22, static_cast<uint16_t>(channels));
    PutLE32(out + 24, format.sampleRate);
    PutLE32(out + 28, format.sampleRate * channels * 2);
    PutLE16(out + 32, static_cast<uint16_t>(channels * 2));
    PutLE16(out + 34, 16);
    if (extensible) {
        PutLE16(out + 36, 22);  // the extension's size
        PutLE16(out + 38, 16);  // valid bits per sample
        PutLE32(out + 40, format.channelMask);
        std::memcpy(out + 44, kPcmSubFormat, sizeof kPcmSubFormat);
    }
    // The data tag and size fill the last 8 bytes of either form, at offset 36 or 60.
    std::memcpy(out + length - 8, "data", 4);
    PutLE32(out + length - 4, Capped(data));
    return length;
}

}  // namespace adec::util
