#include "xiph/ogg_tag_layout.h"

#include <algorithm>
#include <cstring>

#include "platform/utf.h"
#include "util/endian.h"
#include "xiph/comment_list.h"

namespace adec::xiph {
namespace {

bool HasSignature(const uint8_t* p, size_t n, std::string_view signature) {
    return signature.empty() || (n >= signature.size() && std::memcmp(p, signature.data(), signature.size()) == 0);
}

// Size of a leading ID3v2 tag, footer included; 0 when there is none or it runs past the end.
size_t Id3v2Size(std::span<const uint8_t> file) {
    if (file.size() < 10 || std::memcmp(file.data(), "ID3", 3) != 0) return 0;
    size_t size = 10;
    size_t body = 0;
    for (int i = 6; i < 10; ++i) body = (body << 7) | (file[i] & 0x7F);
    size += body;
    if (file[5] & 0x10) size += 10;
    return size <= file.size() ? size : 0;
}

bool ReadFirstPage(std::span<const uint8_t> file, TOggTagLayout& layout) {
    auto page = PageAt(file, layout.streamStart);
    if (!page || !ChecksumValid(*page)) return false;
    const OggCommentCodec& codec = *layout.codec;
    if (page->bodySize < codec.idMinBytes || !HasSignature(page->Body(), page->bodySize, codec.idSignature)) {
        return false;
    }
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
    explicit HeaderPacketReader(TOggTagLayout& layout)
        : layout_(layout), packets_(layout.codec->setupSignature.empty() ? 1 : 2) {}

    bool Read(std::span<const uint8_t> file) {
        size_t pos = layout_.secondPagePos;
        while (packet_ < packets_) {
            auto page = PageAt(file, pos);
            if (!page || page->Serial() != layout_.firstPage.Serial() || !ChecksumValid(*page)) return false;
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
            inPacket_ = v == 255;
            if (inPacket_) continue;
            if (second && packet_ == 0) layout_.commentEndsOnSecondPage = true;
            ++packet_;
        }
        if (packet_ == packets_) {
            layout_.lastHeaderEndsPage = i == page.Segments();
            layout_.lastHeaderPageFlags = page.Flags();
        }
    }

    TOggTagLayout& layout_;
    const int packets_;
    int packet_ = 0;
    bool inPacket_ = false;
};

void KeepVendor(TOggTagLayout& layout, size_t offset, size_t size) {
    std::string_view vendor(reinterpret_cast<const char*>(layout.commentPacket.data()) + offset, size);
    const size_t kept = platform::Utf8PrefixLength(vendor, kVendorField);  // never half a character
    std::copy_n(vendor.begin(), kept, layout.vendor.begin());
}

bool ParseCommentPacket(TOggTagLayout& layout) {
    const auto& packet = layout.commentPacket;
    const OggCommentCodec& codec = *layout.codec;
    if (!HasSignature(packet.data(), packet.size(), codec.commentSignature)) return false;
    CommentList list;
    // past either bound the header is not rewritten: carrying only part of it would lose the rest
    if (!ParseCommentList(packet, codec.commentSignature.size(), list)) return false;
    KeepVendor(layout, list.vendor.offset, list.vendor.size);
    layout.vendorText = {list.vendor.offset, list.vendor.size};
    for (const CommentList::Span& c : list.comments) layout.comments.push_back({c.offset, c.size});
    layout.commentsEnd = list.end;
    const size_t rest = packet.size() - layout.commentsEnd;
    if (codec.binaryTail && rest > 0 && (packet[layout.commentsEnd] & 1) != 0) {
        layout.binaryTail = {layout.commentsEnd, rest};
    }
    if (!codec.framingByte) return true;
    if (layout.commentsEnd >= packet.size()) return false;  // no framing byte
    layout.framingByte = packet[layout.commentsEnd];
    return true;
}

}  // namespace

bool ReadOggTagLayout(std::span<const uint8_t> file, const OggCommentCodec& codec, TOggTagLayout& layout) {
    layout = TOggTagLayout{};
    layout.codec = &codec;
    layout.fileSize = file.size();
    layout.streamStart = Id3v2Size(file);
    if (!ReadFirstPage(file, layout)) return false;
    if (!HeaderPacketReader(layout).Read(file)) return false;
    if (!HasSignature(layout.setupPacket.data(), layout.setupPacket.size(), codec.setupSignature)) return false;
    return ParseCommentPacket(layout);
}

}  // namespace adec::xiph
