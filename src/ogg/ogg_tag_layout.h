#pragma once
// Where the header packets of an Ogg stream lie and what its comment header holds: the layout
// that a rewrite of the comment header works from. Vorbis and Opus streams share it; what tells
// their headers apart is the CommentCodec below, the one place the rewriter knows codecs.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ogg/ogg_pages.h"

namespace adec::ogg {

inline constexpr size_t kVendorField = 250;

// The header packets of one codec, as far as a comment rewrite must know them.
struct CommentCodec {
    std::string_view idMagic;       // how the identification header (alone on the first page) starts
    size_t idMinBytes;              // its least size
    std::string_view commentMagic;  // how the comment header starts
    std::string_view setupMagic;    // how the header after the comments starts; empty: none follows
    // Vorbis: the vendor is written into a zero-padded field of kVendorField bytes and a framing
    // byte ends the packet. Opus: the vendor is kept as it is, and bytes after the comments are
    // kept when they are binary data (their first byte's lowest bit set), else dropped as padding.
    bool vorbisFraming;
};
// Vorbis: "\x01vorbis", "\x03vorbis", then the setup header "\x05vorbis".
extern const CommentCodec kVorbisComments;
// Opus: "OpusHead", then "OpusTags", which ends its page; audio follows.
extern const CommentCodec kOpusTags;

struct TOggTagLayout {
    struct Span {
        size_t offset;
        size_t size;
    };
    const CommentCodec* codec = &kVorbisComments;
    size_t streamStart = 0;  // size of a leading ID3v2 tag: position of the first page
    OggPageView firstPage;
    size_t secondPagePos = 0;
    OggPageView secondPage;
    Span vendor{0, 0};      // the old vendor string, inside commentPacket
    size_t commentsEnd = 0;  // offset in the comment packet after its last comment
    uint8_t framingByte = 0;
    Span trailer{0, 0};     // what is kept after the comments (Opus binary data)

    std::vector<uint8_t> commentPacket;  // the old comment packet, gathered from its pages
    std::vector<uint8_t> setupPacket;    // empty for a codec without one
    std::vector<Span> comments;  // each "KEY=value" of the old header, inside commentPacket

    bool commentEndsOnSecondPage = false;
    size_t commentLacingOnSecondPage = 0;  // lacing values of the comment packet on the second page
    size_t headerEnd = 0;                  // file position after the page on which the last header ends
    uint32_t headerPages = 0;              // pages from the second page to headerEnd
    bool lastHeaderEndsPage = false;       // no packet follows the last header on its page
    uint8_t lastHeaderPageFlags = 0;
    size_t fileSize = 0;

    std::string_view Text(Span span) const {
        return {reinterpret_cast<const char*>(commentPacket.data()) + span.offset, span.size};
    }
    std::string_view Comment(size_t i) const { return Text(comments[i]); }
};

// Reads the layout of an Ogg stream of the codec (optionally behind an ID3v2 tag); false when
// the file is no such stream or its header pages are damaged.
bool ReadOggTagLayout(std::span<const uint8_t> file, TOggTagLayout& layout,
                      const CommentCodec& codec = kVorbisComments);

}  // namespace adec::ogg
