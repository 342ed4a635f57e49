#include "xiph/ogg_tag_layout.h"

#include <algorithm>
#include <cstring>

#include "platform/utf.h"
#include "util/endian.h"
#include "xiph/comment_list.h"

namespace adec::xiph {
namespace {

constexpr size_t kFlacMappingBytes = 13;  // 0x7F "FLAC", version, header count, "fLaC"
constexpr size_t kFlacBlockHeaderBytes = 4;
constexpr uint8_t kFlacLastBlock = 0x80;
constexpr uint8_t kFlacVorbisComment = 4;
// Real files hold a handful of metadata blocks; a header count past this is no real file's.
constexpr size_t kMaxHeaderPackets = 4096;

uint32_t GetBE24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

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

// FLAC's mapping header: version 1.x, "fLaC", and a STREAMINFO block that fills the rest of the
// packet and is not flagged last (the VORBIS_COMMENT block follows it).
bool FlacMappingValid(const OggPageView& page) {
    const uint8_t* p = page.Body();
    const size_t n = page.bodySize;
    return n >= kFlacMappingBytes + kFlacBlockHeaderBytes && p[5] == 1 && std::memcmp(p + 9, "fLaC", 4) == 0 &&
           p[kFlacMappingBytes] == 0 && GetBE24(p + kFlacMappingBytes + 1) == n - kFlacMappingBytes - kFlacBlockHeaderBytes;
}

bool ReadFirstPage(std::span<const uint8_t> file, TOggTagLayout& layout) {
    auto page = PageAt(file, layout.streamStart);
    if (!page || !ChecksumValid(*page)) return false;
    const OggCommentCodec& codec = *layout.codec;
    if (page->bodySize < codec.idMinBytes || !HasSignature(page->Body(), page->bodySize, codec.idSignature)) {
        return false;
    }
    // the identification header alone fills the first page and ends on it
    if (page->Segments() == 0 || page->Lacing(page->Segments() - 1) == 255) return false;
    for (size_t i = 0; i + 1 < page->Segments(); ++i) {
        if (page->Lacing(i) != 255) return false;
    }
    if (codec.flacBlocks && !FlacMappingValid(*page)) return false;
    layout.firstPage = *page;
    layout.secondPagePos = page->End();
    return true;
}

// Gathers the comment packet and the header packets after it (the codec says how many) from
// the pages after the first one.
class HeaderPacketReader {
public:
    explicit HeaderPacketReader(TOggTagLayout& layout) : layout_(layout), codec_(*layout.codec) {
        if (codec_.flacBlocks) {
            flacCount_ = util::GetBE16(layout.firstPage.Body() + 7);  // 0: not stated, the last flag tells
        }
    }

    bool Read(std::span<const uint8_t> file) {
        size_t pos = layout_.secondPagePos;
        if (flacCount_ > kMaxHeaderPackets) return false;
        while (!done_) {
            auto page = PageAt(file, pos);
            if (!page || page->Serial() != layout_.firstPage.Serial() || !ChecksumValid(*page)) return false;
            if (((page->Flags() & kPageContinued) != 0) != inPacket_) return false;
            if (layout_.headerPages == 0) layout_.secondPage = *page;
            if (!TakeSegments(*page)) return false;
            ++layout_.headerPages;
            pos = page->End();
        }
        layout_.headerEnd = pos;
        return true;
    }

private:
    std::vector<uint8_t>& Current() {
        if (packet_ == 0) return layout_.commentPacket;
        if (layout_.laterPackets.size() < packet_) layout_.laterPackets.emplace_back();
        return layout_.laterPackets.back();
    }

    // Whether the packet just completed was the last header packet.
    bool LastHeader(const std::vector<uint8_t>& packet) const {
        if (!codec_.flacBlocks) return packet_ == (codec_.setupSignature.empty() ? 1u : 2u);
        if (flacCount_ != 0) return packet_ == flacCount_;
        return packet.empty() || (packet[0] & kFlacLastBlock) != 0;
    }

    bool TakeSegments(const OggPageView& page) {
        const bool second = layout_.headerPages == 0;
        const uint8_t* body = page.Body();
        size_t i = 0;
        for (; i < page.Segments() && !done_; ++i) {
            const uint8_t v = page.Lacing(i);
            auto& packet = Current();
            packet.insert(packet.end(), body, body + v);
            body += v;
            if (second && packet_ == 0) ++layout_.commentLacingOnSecondPage;
            inPacket_ = v == 255;
            if (inPacket_) continue;
            if (packet_ == 0) {
                layout_.commentEndsOnSecondPage = second;
                layout_.commentEndsPage = i + 1 == page.Segments();
                layout_.commentEnd = page.End();
                layout_.commentPages = layout_.headerPages + 1;
            }
            ++packet_;
            done_ = LastHeader(packet);
            if (packet_ > kMaxHeaderPackets) return false;
        }
        if (done_) {
            layout_.lastHeaderEndsPage = i == page.Segments();
            layout_.lastHeaderPageFlags = page.Flags();
        }
        return true;
    }

    TOggTagLayout& layout_;
    const OggCommentCodec& codec_;
    size_t flacCount_ = 0;
    size_t packet_ = 0;  // packets completed
    bool inPacket_ = false;
    bool done_ = false;
};

// One FLAC metadata block a packet: its length fills the packet, and only the last header
// packet is flagged last.
bool FlacBlockValid(const std::vector<uint8_t>& packet, bool last) {
    if (packet.size() < kFlacBlockHeaderBytes) return false;
    const uint8_t type = packet[0] & 0x7F;
    return type != 0 && type != 127 && ((packet[0] & kFlacLastBlock) != 0) == last &&
           GetBE24(packet.data() + 1) == packet.size() - kFlacBlockHeaderBytes;
}

bool FlacBlocksValid(const TOggTagLayout& layout) {
    const auto& later = layout.laterPackets;
    if (!FlacBlockValid(layout.commentPacket, later.empty()) || (layout.commentPacket[0] & 0x7F) != kFlacVorbisComment) {
        return false;
    }
    for (size_t i = 0; i < later.size(); ++i) {
        if (!FlacBlockValid(later[i], i + 1 == later.size())) return false;
    }
    return true;
}

// Vorbis's one setup header; none for Opus.
bool SetupValid(const TOggTagLayout& layout) {
    const OggCommentCodec& codec = *layout.codec;
    if (codec.setupSignature.empty()) return true;
    return layout.laterPackets.size() == 1 &&
           HasSignature(layout.laterPackets[0].data(), layout.laterPackets[0].size(), codec.setupSignature);
}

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
    const size_t listStart = codec.flacBlocks ? kFlacBlockHeaderBytes : codec.commentSignature.size();
    if (!ParseCommentList(packet, listStart, list)) return false;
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
    if (codec.flacBlocks ? !FlacBlocksValid(layout) : !SetupValid(layout)) return false;
    return ParseCommentPacket(layout);
}

}  // namespace adec::xiph
