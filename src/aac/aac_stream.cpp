/*
 * Turns the leading bytes of AAC streams into checked fields: ADTS frame headers,
 * AudioSpecificConfig fields and the length of an ID3v2 tag. Both header parsers pull their fields
 * through one BitReader, so the order of the Read calls is the bit layout itself, and dropping a
 * read whose result is unused would shift each later field. Rate indices are resolved through
 * kRates, where 0 marks an index without a rate and makes the checks fail.
 */
#include "aac/aac_stream.h"

#include <cstring>
#include <span>

#include "id3/id3v2.h"

namespace adec::aac {
namespace {

constexpr uint32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                 16000, 12000, 11025, 8000,  0,     0,     0,     0};

// Big-endian bit reader over a byte buffer; reads past the end give zeros and set `overrun`.
struct BitReader {
    const uint8_t* data;
    size_t size;
    size_t bit = 0;
    bool overrun = false;
    uint32_t Read(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++bit) {
            const size_t byte = bit / 8;
            if (byte >= size) {
                overrun = true;
                v <<= 1;
                continue;
            }
            v = (v << 1) | ((data[byte] >> (7 - bit % 8)) & 1u);
        }
        return v;
    }
};

}  // namespace

uint32_t SampleRateOfIndex(unsigned index) { return index < 16 ? kRates[index] : 0; }

// The mask leaves out the ID bit and the protection bit, so FF F1 and FF F9 both pass, while FF FB
// fails on its nonzero layer bits.
bool HasAdtsSync(const uint8_t* p, size_t n) { return n >= 2 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }

bool ParseAdtsHeader(const uint8_t* p, size_t n, AdtsHeader& h) {
    if (n < kAdtsHeaderBytes || !HasAdtsSync(p, n)) return false;
    // The reads below take 54 bits, which the 7 bytes checked above cover, so overrun needs no
    // test here.
    BitReader r{p, n};
    r.Read(12);
    h.id = r.Read(1);
    r.Read(2);  // layer
    h.protectionAbsent = r.Read(1) != 0;
    h.profile = r.Read(2);
    h.rateIndex = r.Read(4);
    r.Read(1);  // private bit
    h.channelConfig = r.Read(3);
    r.Read(4);  // original, home, two copyright bits
    h.frameLength = r.Read(13);
    h.bufferFullness = r.Read(11);
    return true;
}

bool IsDecodableAdtsFrame(const AdtsHeader& h, const AdtsHeader& first) {
    // Without protectionAbsent a 2-byte CRC follows the 7 header bytes; a frame must be longer
    // than its header to carry a payload.
    const unsigned headerBytes = h.protectionAbsent ? 7 : 9;
    return h.frameLength > headerBytes && SampleRateOfIndex(h.rateIndex) != 0 && h.rateIndex == first.rateIndex &&
           h.channelConfig == first.channelConfig;
}

bool ParseAscFields(const std::vector<uint8_t>& asc, AscFields& out) {
    if (asc.size() < 2) return false;
    BitReader r{asc.data(), asc.size()};
    out.objectType = r.Read(5);
    if (out.objectType == 31) out.objectType = 32 + r.Read(6);
    out.rateIndex = r.Read(4);
    out.sampleRate = out.rateIndex == 15 ? r.Read(24) : SampleRateOfIndex(out.rateIndex);
    out.channelConfig = r.Read(4);
    unsigned core = out.objectType;
    if (core == 5 || core == 29) {  // explicit SBR / PS: extension rate, then the core object type
        const unsigned extIndex = r.Read(4);
        out.extensionRate = extIndex == 15 ? r.Read(24) : SampleRateOfIndex(extIndex);
        core = r.Read(5);
        if (core == 31) core = 32 + r.Read(6);
    }
    // GA specific config of the AAC object types: the frame-length flag comes first.
    const bool ga = core == 1 || core == 2 || core == 3 || core == 4 || core == 6 || core == 7 || core == 17 ||
                    core == 19 || core == 20 || core == 21 || core == 22 || core == 23;
    // The flag is read only for GA types, so other configurations cannot overrun here. Bytes 12 10
    // give type 2, index 4 (44100 Hz), 2 channels and flag 0, hence 1024.
    out.frameLength = ga && r.Read(1) != 0 ? 960 : 1024;
    // On false, out still holds what was read; TakeConfig uses it regardless, and
    // OutputFrameLength handles a zero sampleRate.
    return !r.overrun && out.sampleRate != 0 && out.objectType != 0;
}

unsigned ChannelsOfConfig(unsigned config) {
    if (config >= 1 && config <= 6) return config;
    return config == 7 ? 8 : 0;
}

int64_t Id3v2LengthOf(const uint8_t* p, size_t n, int64_t fileSize) {
    if (n < 10) return 0;
    return id3::Id3v2TagLength(std::span<const uint8_t>(p, 10), fileSize);
}

int64_t LeadingId3v2Length(FILE* f, int64_t fileSize) {
    const off_t at = ftello(f);
    uint8_t head[10] = {};
    size_t n = 0;
    if (fseeko(f, 0, SEEK_SET) == 0) n = std::fread(head, 1, sizeof head, f);
    if (at >= 0) fseeko(f, at, SEEK_SET);
    return Id3v2LengthOf(head, n, fileSize);
}

}  // namespace adec::aac
