#pragma once
// Where the header packets of an Ogg stream lie and what its comment header holds: the layout
// that a rewrite of the comment header works from. What differs between codecs is in
// OggCommentCodec, and each codec's rules are one constant below (Vorbis, Opus, FLAC).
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
    // The vendor is written into a zero-padded field of kVendorField bytes (Vorbis), or as it was.
    bool vendorField = true;
    // Data after the comment list is kept when its first byte's lowest bit is set, and dropped
    // as padding when not (Opus); without it nothing but the framing byte follows the list.
    bool binaryTail = false;
    // FLAC's mapping: the identification header carries STREAMINFO and counts the header
    // packets after it; each of them is one metadata block led by its 4-byte block header (last
    // flag and type, 24-bit length), the first being VORBIS_COMMENT, whose body is the list.
    bool flacBlocks = false;
};

// Vorbis: identification, comment and setup headers, each led by its type byte and "vorbis".
inline constexpr OggCommentCodec kVorbisComments{std::string_view("\x01vorbis", 7), 30,
                                                 std::string_view("\x03vorbis", 7),
                                                 std::string_view("\x05vorbis", 7), true, true};

// Opus: "OpusHead" alone on the first page, then "OpusTags", which ends its page; no setup
// header follows, and audio starts on the next page.
inline constexpr OggCommentCodec kOpusTags{std::string_view("OpusHead", 8), 19, std::string_view("OpusTags", 8),
                                           std::string_view(), false, true, false, true};

// FLAC in Ogg: the mapping header (0x7F "FLAC", version 1.0, header count, "fLaC" and the
// STREAMINFO block) alone on the first page, then the VORBIS_COMMENT block, then the other
// blocks (PICTURE, SEEKTABLE, PADDING, ...) as they were; audio starts on a page of its own.
inline constexpr OggCommentCodec kFlacComments{std::string_view("\x7F" "FLAC", 5), 51, std::string_view(),
                                               std::string_view(), false, true, false, false, true};

inline constexpr size_t kVendorField = 250;
inline constexpr size_t kMaxSignatureBytes = 16;

struct TOggTagLayout {
    const OggCommentCodec* codec = &kVorbisComments;
    size_t streamStart = 0;  // size of a leading ID3v2 tag: position of the first page
    OggPageView firstPage;
    size_t secondPagePos = 0;
    OggPageView secondPage;
    struct Span {
        size_t offset;
        size_t size;
    };
    std::array<uint8_t, kVendorField> vendor{};  // the old vendor string, cut to the field and zero-padded
    Span vendorText{0, 0};                       // the old vendor string, whole, inside commentPacket
    size_t commentsEnd = 0;                      // offset in the comment packet after its last comment
    uint8_t framingByte = 0;
    Span binaryTail{0, 0};  // binary data after the comments that is kept (codec.binaryTail)

    std::vector<uint8_t> commentPacket;  // the old comment packet, gathered from its pages
    // The header packets after the comment header: Vorbis's setup header, FLAC's other
    // metadata blocks, none for Opus.
    std::vector<std::vector<uint8_t>> laterPackets;
    std::vector<Span> comments;  // each "KEY=value" of the old header, inside commentPacket

    bool commentEndsOnSecondPage = false;
    // The page on which the comment packet ends: whether the packet ends it (no other packet
    // follows there), the file position after it, and the pages from the second page to it.
    bool commentEndsPage = false;
    size_t commentEnd = 0;
    uint32_t commentPages = 0;
    size_t commentLacingOnSecondPage = 0;  // lacing values of the comment packet on the second page
    // The last header packet: the last of laterPackets, or the comment header when there are none.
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
bool ReadOggTagLayout(std::span<const uint8_t> file, const OggCommentCodec& codec, TOggTagLayout& layout);

}  // namespace adec::xiph
