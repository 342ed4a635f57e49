/*
 * Parses FLAC frame headers and uses them to find a stream's length from the end of its file. The
 * tail is read through the caller's ReadAt and scanned backwards, and each sync pattern is tried
 * as a header. The first candidate that passes the CRC-8 and agrees with STREAMINFO gives the end
 * position in samples. Those checks matter because compressed audio can contain the sync bits by
 * chance.
 */
#include "flac/flac_frames.h"

#include <algorithm>
#include <vector>

namespace adec::flac {
namespace {

// Bitwise CRC-8 with polynomial 0x07, high bit first, starting from 0.
uint8_t Crc8(const uint8_t* p, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The UTF-8-like coded number of a frame header: up to 7 bytes, 36 bits.
bool ReadCodedNumber(std::span<const uint8_t> b, size_t& i, uint64_t& value) {
    if (i >= b.size()) return false;
    const uint8_t lead = b[i++];
    int extra;
    if ((lead & 0x80) == 0) {
        value = lead;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        extra = 4, value = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        extra = 5, value = lead & 0x01;
    } else if (lead == 0xFE) {
        extra = 6, value = 0;
    } else {
        return false;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= b.size() || (b[i] & 0xC0) != 0x80) return false;
        // Each continuation byte adds six low bits: C4 80 starts with 4 and becomes (4 << 6) | 0 =
        // 256.
        value = (value << 6) | (b[i++] & 0x3F);
    }
    return true;
}

constexpr uint32_t kRates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};

}  // namespace

// The header is reset and then filled as parsing goes on, so its fields mean something only when
// the result is true.
bool ParseFrameHeader(std::span<const uint8_t> b, FrameHeader& h) {
    // Six bytes is the shortest header: four fixed ones, one for the number and the CRC. The 0xFE
    // mask leaves out the blocking bit, which may be either value.
    if (b.size() < 6 || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8) return false;
    h = FrameHeader{};
    h.variableBlocking = (b[1] & 1) != 0;
    const uint32_t sizeCode = b[2] >> 4, rateCode = b[2] & 0x0F;
    const uint32_t channelCode = b[3] >> 4, depthCode = (b[3] >> 1) & 0x7;
    if (sizeCode == 0 || rateCode == 15 || channelCode > 10 || depthCode == 3 || (b[3] & 1) != 0) return false;
    size_t i = 4;
    if (!ReadCodedNumber(b, i, h.number)) return false;
    // Frame numbers have at most 31 bits; only sample numbers may use all 36.
    if (!h.variableBlocking && h.number >= (uint64_t{1} << 31)) return false;
    if (sizeCode == 1) {
        h.blockSize = 192;
    } else if (sizeCode <= 5) {
        h.blockSize = 576u << (sizeCode - 2);
    } else if (sizeCode == 6) {
        if (i + 1 > b.size()) return false;
        // The size is stored minus one. These bytes come before the rate's extra bytes, so the two
        // steps must keep this order.
        h.blockSize = b[i] + 1u, i += 1;
    } else if (sizeCode == 7) {
        if (i + 2 > b.size()) return false;
        h.blockSize = ((uint32_t{b[i]} << 8) | b[i + 1]) + 1u, i += 2;
    } else {
        h.blockSize = 256u << (sizeCode - 8);
    }
    if (rateCode < 12) {
        h.sampleRate = kRates[rateCode];
    } else {
        const size_t n = rateCode == 12 ? 1 : 2;
        if (i + n > b.size()) return false;
        const uint32_t v = n == 1 ? b[i] : (uint32_t{b[i]} << 8) | b[i + 1];
        // Code 12 counts in kHz, 13 in Hz and 14 in tens of Hz, so a stored 4410 under code 14
        // means 44100.
        h.sampleRate = rateCode == 12 ? v * 1000 : rateCode == 13 ? v : v * 10;
        i += n;
    }
    // Codes 8 to 10 are the stereo modes with a side channel, so they mean two channels.
    h.channels = channelCode < 8 ? channelCode + 1 : 2;
    if (i >= b.size() || Crc8(b.data(), i) != b[i]) return false;
    h.headerBytes = i + 1;
    return true;
}

uint64_t FirstSample(const FrameHeader& h, const StreamInfo& info) {
    // The stream's block size is used, not the frame's own, because the last frame may be shorter:
    // frame 10 at 4096 starts at 40960.
    return h.variableBlocking ? h.number : h.number * info.maxBlockSize;
}

uint64_t SamplesToLastFrame(const ReadAt& read, const FlacLayout& layout, size_t window) {
    if (layout.fileSize <= layout.audioStart) return 0;
    const uint64_t audio = layout.fileSize - layout.audioStart;
    const uint64_t start = layout.fileSize - std::min<uint64_t>(audio, window);
    std::vector<uint8_t> tail(static_cast<size_t>(layout.fileSize - start));
    // After a short read only the bytes really delivered are searched.
    tail.resize(read(start, tail.data(), tail.size()));
    const std::span<const uint8_t> bytes(tail);
    // The decrement in the condition makes 10 bytes start at index 7, so i + 1 stays in range;
    // fewer than two bytes skip the loop.
    for (size_t i = bytes.size() < 2 ? 0 : bytes.size() - 2; i-- > 0;) {
        if (bytes[i] != 0xFF || (bytes[i + 1] & 0xFE) != 0xF8) continue;
        FrameHeader h;
        if (!ParseFrameHeader(bytes.subspan(i), h)) continue;
        // a header whose rate or channels contradict the stream's is a false sync
        if ((h.sampleRate != 0 && h.sampleRate != layout.info.sampleRate) || h.channels != layout.info.channels) continue;
        if (!h.variableBlocking && h.blockSize > layout.info.maxBlockSize) continue;
        return FirstSample(h, layout.info) + h.blockSize;
    }
    return 0;
}

}  // namespace adec::flac
