/*
 * Tells a file that does not begin with an Ogg page from one whose first packet matches no known
 * magic, using one small read from the start.
 */
#include "facade/ogg_first_packet.h"

#include <cstdint>
#include <cstring>

#include "platform/file_reader.h"

namespace adec::facade {
namespace {

constexpr size_t kPageHeader = 27;  // "OggS" ... the segment count at 26, then the lacing values
constexpr size_t kLongestMagic = 8;

bool Starts(const uint8_t* packet, size_t n, const char* magic, size_t m) { return n >= m && std::memcmp(packet, magic, m) == 0; }

}  // namespace

OggCodec FirstOggPacketCodec(const char* path) {
    platform::FileReader f;
    if (path == nullptr || !f.Open(path)) return OggCodec::kNotOgg;
    uint8_t head[kPageHeader + 255 + kLongestMagic];
    size_t got = 0;
    // A read may give fewer bytes than asked, so this goes on until the buffer is full, the file
    // ends or a read fails; what has arrived by then is judged.
    while (got < sizeof head) {
        const int64_t n = f.Read(head + got, sizeof head - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < kPageHeader || std::memcmp(head, "OggS", 4) != 0) return OggCodec::kNotOgg;
    const size_t body = kPageHeader + head[26];
    // A page cut off before its packet is still Ogg, hence kOther rather than kNotOgg.
    if (body >= got) return OggCodec::kOther;
    const uint8_t* packet = head + body;
    const size_t n = got - body;
    if (Starts(packet, n, "\x01vorbis", 7)) return OggCodec::kVorbis;
    if (Starts(packet, n, "OpusHead", 8)) return OggCodec::kOpus;
    if (Starts(packet, n, "\x7F" "FLAC", 5)) return OggCodec::kFlac;
    return OggCodec::kOther;
}

}  // namespace adec::facade
