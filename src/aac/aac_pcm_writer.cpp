/*
 * Stores 16-bit samples as little-endian PCM and builds the matching WAV header. Opening writes a
 * header for zero samples, each append adds to the writer's running count, and closing builds the
 * header again from that count. The channel mask links the two halves: when set, it selects both
 * the extensible header and the reordering of six-channel frames.
 */
#include "aac/aac_pcm_writer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "util/endian.h"

namespace adec::aac {
namespace {

constexpr uint32_t kPlainHeaderBytes = 44;
constexpr uint32_t kExtensibleHeaderBytes = 68;
// The RIFF size fields have 32 bits; larger sizes are held at this cap instead of wrapping round.
constexpr uint64_t kSizeCap = 4294967040ULL;  // 2^32 - 256
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint32_t Capped(uint64_t v) { return static_cast<uint32_t>(std::min(v, kSizeCap)); }

// The decoder's C, L, R, Ls, Rs, LFE become L, R, C, LFE, Ls, Rs.
void Reorder51(const int16_t* in, int16_t* out) {
    // The two arrays must not overlap: out[0] is written before in[0] is read.
    out[0] = in[1];
    out[1] = in[2];
    out[2] = in[0];
    out[3] = in[5];
    out[4] = in[3];
    out[5] = in[4];
}

void StoreLittleEndian(const int16_t* in, uint32_t count, uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, in, static_cast<size_t>(count) * 2);
    } else {
        for (uint32_t i = 0; i < count; ++i) util::PutLE16(out + 2 * i, static_cast<uint16_t>(in[i]));
    }
}

void FillFormat(uint8_t* p, uint32_t fmtSize, uint16_t tag, uint32_t channels, uint32_t rate) {
    std::memcpy(p + 12, "fmt ", 4);
    util::PutLE32(p + 16, fmtSize);
    util::PutLE16(p + 20, tag);
    util::PutLE16(p + 22, static_cast<uint16_t>(channels));
    util::PutLE32(p + 24, rate);
    // Bytes per second: 48000 Hz with 6 channels gives 576000.
    util::PutLE32(p + 28, rate * channels * 2);
    util::PutLE16(p + 32, static_cast<uint16_t>(channels * 2));
    util::PutLE16(p + 34, 16);
}

}  // namespace

int32_t AacChannelMask(int channels, int lfeChannels) { return channels == 6 && lfeChannels != 0 ? kMask51 : 0; }

// On a failed allocation the old header stays in place and the result is false.
bool BuildWavHeader(const TAacPcmWriter& writer, tDataBlock* header, bool mono) {
    const uint32_t headerChannels = mono ? 1 : writer.channels;
    const bool extensible = writer.channelMask != 0 && !mono;
    const uint32_t length = extensible ? kExtensibleHeaderBytes : kPlainHeaderBytes;
    // Frames are counted with the stored channels, even for a mono header: 12000 values of 6
    // channels are 2000 frames, so 4000 mono bytes.
    const uint64_t frames = writer.channels != 0 ? writer.sampleCount / writer.channels : 0;
    const uint64_t dataBytes = frames * 2 * headerChannels;
    auto* p = static_cast<uint8_t*>(std::calloc(length, 1));
    if (p == nullptr) return false;
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so an empty plain file gives 36.
    util::PutLE32(p + 4, Capped(dataBytes + length - 8));
    std::memcpy(p + 8, "WAVE", 4);
    if (extensible) {
        FillFormat(p, 40, 0xFFFE, headerChannels, writer.sampleRate);
        util::PutLE16(p + 36, 22);
        util::PutLE16(p + 38, 16);
        util::PutLE32(p + 40, static_cast<uint32_t>(writer.channelMask));
        std::memcpy(p + 44, kPcmSubFormat, sizeof kPcmSubFormat);
    } else {
        FillFormat(p, 16, 1, headerChannels, writer.sampleRate);
    }
    // Both forms end with the 8-byte data chunk header, at offset 36 or 60.
    std::memcpy(p + length - 8, "data", 4);
    util::PutLE32(p + length - 4, Capped(dataBytes));
    // The old block is released only once the new one is complete; it must be null or come from
    // the malloc family.
    std::free(header->Data);
    header->Data = p;
    header->Length = static_cast<int32_t>(length);
    return true;
}

std::optional<TAacPcmWriter> OpenPcmWriter(tDataBlock* header, uint32_t sampleRate, uint32_t channels,
                                           int32_t outputFormat, int32_t channelMask, bool mono) {
    if (outputFormat != kOutputFormat16Bit) return std::nullopt;
    TAacPcmWriter writer{outputFormat, sampleRate, 16, channels, 0, channelMask};
    BuildWavHeader(writer, header, mono);
    return writer;
}

bool AppendPcm(TAacPcmWriter& writer, const int16_t* samples, uint32_t count, util::PcmBuffer& pcm) {
    if (count == 0) return true;
    uint8_t* out = pcm.Tail(static_cast<size_t>(count) * 2);
    if (out == nullptr) return false;
    if (writer.channels == 6 && writer.channelMask != 0) {
        int16_t group[6];
        // count must be a multiple of 6, since the loop passes over a remainder that Commit would
        // still count. Take ensures this by checking whole frames and cutting at frame edges.
        for (uint32_t i = 0; i + 6 <= count; i += 6) {
            Reorder51(samples + i, group);
            StoreLittleEndian(group, 6, out + 2 * i);
        }
    } else {
        StoreLittleEndian(samples, count, out);
    }
    // The count moves only after the samples are stored, so a failed Tail leaves it matching the
    // PCM.
    pcm.Commit(static_cast<size_t>(count) * 2);
    writer.sampleCount += count;
    return true;
}

void ClosePcmWriter(const TAacPcmWriter& writer, tDataBlock* header, bool mono) {
    BuildWavHeader(writer, header, mono);
}

}  // namespace adec::aac
