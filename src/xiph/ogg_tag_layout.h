#pragma once
// Where the header packets of an Ogg stream lie and what its comment header holds: the layout
// that a rewrite of the comment header works from. What differs between codecs is in
// OggCommentCodec, and each codec's rules are one constant below.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "xiph/ogg_pages.h"

namespace adec::xiph {

// How a codec lays out its header packets in an Ogg stream.
struct OggCommentCodec {
    std::string_view idSignature;       // the identification header (first page) starts so
    size_t idMinBytes;                  // and holds at least this much
    std::string_view commentSignature;  // the comment header starts so; the list follows
    std::string_view setupSignature;    // the packet after the comment header starts so
    bool framingByte;                   // a byte follows the comment list
    // The record's keys beside the six: whether COMPOSER is one of them.
    bool composer;
};

// Vorbis: identification, comment and setup headers, each led by its type byte and "vorbis".
inline constexpr OggCommentCodec kVorbisComments{std::string_view("\x01vorbis", 7), 30,
                                                 std::string_view("\x03vorbis", 7),
                                                 std::string_view("\x05vorbis", 7), true, false};

inline constexpr size_t kVendorField = 250;
inline constexpr size_t kMaxSignatureBytes = 16;

struct TOggTagLayout {
    const OggCommentCodec* codec = &kVorbisComments;
    size_t streamStart = 0;  // size of a leading ID3v2 tag: position of the first page
    OggPageView firstPage;
    size_t secondPagePos = 0;
    OggPageView secondPage;
    std::array<uint8_t, kVendorField> vendor{};  // the old vendor string, zero-padded
    size_t commentsEnd = 0;                      // offset in the comment packet after its last comment
    uint8_t framingByte = 0;

    std::vector<uint8_t> commentPacket;  // the old comment packet, gathered from its pages
    std::vector<uint8_t> setupPacket;
    struct Span {
        size_t offset;
        size_t size;
    };
    std::vector<Span> comments;  // each "KEY=value" of the old header, inside commentPacket

    bool commentEndsOnSecondPage = false;
    size_t commentLacingOnSecondPage = 0;  // lacing values of the comment packet on the second page
    size_t headerEnd = 0;                  // file position after the page on which the setup header ends
    uint32_t headerPages = 0;              // pages from the second page to headerEnd
    bool setupEndsPage = false;            // no packet follows the setup header on its page
    uint8_t setupPageFlags = 0;
    size_t fileSize = 0;

    std::string_view Comment(size_t i) const {
        return {reinterpret_cast<const char*>(commentPacket.data()) + comments[i].offset, comments[i].size};
    }
};

// Reads the layout of an Ogg stream of the codec (optionally behind an ID3v2 tag); false when
// the file is no such stream or its header pages are damaged.
bool ReadOggTagLayout(std::span<const uint8_t> file, const OggCommentCodec& codec, TOggTagLayout& layout);

}  // namespace adec::xiph
