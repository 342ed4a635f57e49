/*
 * Reads the start of a file once and names the codec by the magic bytes that open the first page's
 * packet; a failed open, a short header or a foreign start gives kOther.
 */
#include "facade/first_packet.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace adec::facade {
namespace {

struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

constexpr size_t kPageHeaderBytes = 27;
constexpr size_t kLongestMagic = 8;

}  // namespace

OggCodec FirstPacketCodec(const char* path) {
    if (path == nullptr) return OggCodec::kOther;
    std::unique_ptr<FILE, Closer> f(std::fopen(path, "rb"));
    if (!f) return OggCodec::kOther;
    // the page header, its segment table (at most 255 values), the start of its first packet
    uint8_t head[kPageHeaderBytes + 255 + kLongestMagic];
    const size_t got = std::fread(head, 1, sizeof head, f.get());
    if (got < kPageHeaderBytes || std::memcmp(head, "OggS", 4) != 0) return OggCodec::kOther;
    // Byte 26 counts the segment-table values between header and packet: with one value the packet
    // starts at 28, with 255 at 282.
    const size_t body = kPageHeaderBytes + head[26];
    if (got < body) return OggCodec::kOther;
    const std::string_view packet(reinterpret_cast<const char*>(head) + body, got - body);
    auto startsWith = [&](std::string_view magic) { return packet.substr(0, magic.size()) == magic; };
    if (startsWith("OpusHead")) return OggCodec::kOpus;
    if (startsWith("\x01vorbis")) return OggCodec::kVorbis;
    // The literal is split because the F would otherwise be read as part of the hex escape.
    if (startsWith("\x7F" "FLAC")) return OggCodec::kFlac;
    return OggCodec::kOther;
}

}  // namespace adec::facade
