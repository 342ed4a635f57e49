/*
 * Reads the header pages at the start of an Ogg stream into a layout that records where each
 * comment lies. ReadOggTagLayout steps over a leading ID3v2 tag, checks the first page, gathers
 * the comment and setup packets from the pages after it, and splits the comment packet into
 * offsets. Each step uses what the one before stored in the layout, so their order is fixed, and
 * the first failure ends the read with false. The codec entry supplies the magics and the framing
 * rule.
 */
#include "ogg/ogg_tag_layout.h"

#include <cstring>

#include "ogg/vorbis_comments.h"

namespace adec::ogg {
namespace {

bool StartsWith(const uint8_t* p, size_t n, std::string_view magic) {
    return magic.empty() || (n >= magic.size() && std::memcmp(p, magic.data(), magic.size()) == 0);
}

// Size of a leading ID3v2 tag, footer included; 0 when there is none or it runs past the end.
size_t Id3v2Size(std::span<const uint8_t> file) {
    if (file.size() < 10 || std::memcmp(file.data(), "ID3", 3) != 0) return 0;
    size_t size = 10;
    size_t body = 0;
    // The size holds 7 bits per byte: 00 00 02 01 gives 2 * 128 + 1 = 257, so the tag takes 267
    // bytes, or 277 with the footer flag.
    for (int i = 6; i < 10; ++i) body = (body << 7) | (file[i] & 0x7F);
    size += body;
    if (file[5] & 0x10) size += 10;
    return size <= file.size() ? size : 0;
}

bool ReadFirstPage(std::span<const uint8_t> file, TOggTagLayout& layout) {
    auto page = PageAt(file, layout.streamStart);
    if (!page || !ChecksumValid(*page)) return false;
    const CommentCodec& codec = *layout.codec;
    if (page->bodySize < codec.idMinBytes || !StartsWith(page->Body(), page->bodySize, codec.idMagic)) return false;
    // the identification header fills the first page and ends on it
    if (page->Segments() == 0 || page->Lacing(page->Segments() - 1) == 255) return false;
    layout.firstPage = *page;
    layout.secondPagePos = page->End();
    return true;
}

// Gathers the comment packet, and the setup packet of a codec that has one, from the pages
// after the first one.
class HeaderPacketReader {
public:
    // A codec without a setup magic has just the comment packet to gather.
    explicit HeaderPacketReader(TOggTagLayout& layout)
        : layout_(layout), packets_(layout.codec->setupMagic.empty() ? 1 : 2) {}

    bool Read(std::span<const uint8_t> file) {
        size_t pos = layout_.secondPagePos;
        while (packet_ < packets_) {
            auto page = PageAt(file, pos);
            if (!page || page->Serial() != layout_.firstPage.Serial() || !ChecksumValid(*page)) return false;
            // The continued flag must agree with whether the previous page left a packet open;
            // otherwise a page is missing or out of place, and unrelated bytes would be joined
            // into one packet.
            if (((page->Flags() & kPageContinued) != 0) != inPacket_) return false;
            if (layout_.headerPages == 0) layout_.secondPage = *page;
            TakeSegments(*page);
            ++layout_.headerPages;
            pos = page->End();
        }
        layout_.headerEnd = pos;
        return true;
    }

private:
    void TakeSegments(const OggPageView& page) {
        const bool second = layout_.headerPages == 0;
        const uint8_t* body = page.Body();
        size_t i = 0;
        for (; i < page.Segments() && packet_ < packets_; ++i) {
            const uint8_t v = page.Lacing(i);
            auto& packet = packet_ == 0 ? layout_.commentPacket : layout_.setupPacket;
            packet.insert(packet.end(), body, body + v);
            body += v;
            if (second && packet_ == 0) ++layout_.commentLacingOnSecondPage;
            // A lacing value of 255 means the packet goes on: 600 bytes are laced 255, 255, 90,
            // and 510 bytes 255, 255, 0.
            inPacket_ = v == 255;
            if (inPacket_) continue;
            if (second && packet_ == 0) layout_.commentEndsOnSecondPage = true;
            ++packet_;
        }
        if (packet_ == packets_) {
            // Segments left over mean that a further packet starts on the last header page.
            layout_.lastHeaderEndsPage = i == page.Segments();
            layout_.lastHeaderPageFlags = page.Flags();
        }
    }

    TOggTagLayout& layout_;
    const int packets_;
    int packet_ = 0;
    bool inPacket_ = false;
};

// Reader over the comment packet; every read is checked against the packet's end.
class PacketCursor {
public:
    PacketCursor(const std::vector<uint8_t>& p, size_t from) : p_(p), pos_(from) {}
    bool U32(uint32_t& v) {
        // pos_ never passes the packet's end, so the subtraction cannot wrap; the caller must
        // start the cursor within the packet.
        if (p_.size() - pos_ < 4) return false;
        v = util::GetLE32(p_.data() + pos_);
        pos_ += 4;
        return true;
    }
    bool Skip(uint32_t n) {
        if (p_.size() - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    size_t pos() const { return pos_; }

private:
    const std::vector<uint8_t>& p_;
    size_t pos_;
};

bool ParseCommentPacket(TOggTagLayout& layout) {
    const auto& packet = layout.commentPacket;
    const CommentCodec& codec = *layout.codec;
    if (!StartsWith(packet.data(), packet.size(), codec.commentMagic)) return false;
    PacketCursor cursor(packet, codec.commentMagic.size());
    uint32_t vendorSize = 0;
    if (!cursor.U32(vendorSize) || !cursor.Skip(vendorSize)) return false;
    // Kept as offset and size within the packet; the cursor already stands behind the text, hence
    // the step back.
    layout.vendor = {cursor.pos() - vendorSize, vendorSize};
    uint32_t count = 0;
    // past either bound the header is not rewritten: carrying only part of it would lose the rest
    if (!cursor.U32(count) || count > kMaxVorbisComments) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (!cursor.U32(size) || size > kMaxVorbisCommentBytes || !cursor.Skip(size)) return false;
        layout.comments.push_back({cursor.pos() - size, size});
    }
    layout.commentsEnd = cursor.pos();
    if (!codec.vorbisFraming) {
        const size_t rest = packet.size() - layout.commentsEnd;
        // The bytes after the comments are kept when the lowest bit of their first byte is set, as
        // Opus asks; otherwise they count as padding and go unrecorded.
        if (rest > 0 && (packet[layout.commentsEnd] & 1) != 0) layout.trailer = {layout.commentsEnd, rest};
        return true;
    }
    if (layout.commentsEnd >= packet.size()) return false;  // no framing byte
    layout.framingByte = packet[layout.commentsEnd];
    return true;
}

}  // namespace

const CommentCodec kVorbisComments{"\x01vorbis", 30, "\x03vorbis", "\x05vorbis", true};
const CommentCodec kOpusTags{"OpusHead", 19, "OpusTags", {}, false};

// The layout keeps a pointer to codec, which must outlive it. On false the layout may be partly
// filled.
bool ReadOggTagLayout(std::span<const uint8_t> file, TOggTagLayout& layout, const CommentCodec& codec) {
    layout = TOggTagLayout{};
    layout.codec = &codec;
    layout.fileSize = file.size();
    layout.streamStart = Id3v2Size(file);
    if (!ReadFirstPage(file, layout)) return false;
    if (!HeaderPacketReader(layout).Read(file)) return false;
    if (!StartsWith(layout.setupPacket.data(), layout.setupPacket.size(), codec.setupMagic)) return false;
    return ParseCommentPacket(layout);
}

}  // namespace adec::ogg
