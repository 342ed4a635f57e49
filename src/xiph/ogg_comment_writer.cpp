#include "xiph/ogg_comment_writer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <sys/stat.h>

#include <ogg/ogg.h>

#include "util/file_helpers.h"
#include "util/file_replace.h"
#include "xiph/comment_packet.h"

namespace adec::xiph {
namespace {

void Append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Lacing values of one packet: 255 for each whole 255 bytes, then the rest (maybe 0).
std::vector<uint8_t> LacingFor(size_t packetSize) {
    std::vector<uint8_t> table(packetSize / 255, 255);
    table.push_back(static_cast<uint8_t>(packetSize % 255));
    return table;
}

// The new segment table of the second page: the new comment packet's values, then the old
// values that follow the old comment packet. Empty when the page cannot hold it.
std::vector<uint8_t> SecondPageTable(const TOggTagLayout& layout, size_t packetSize) {
    if (!layout.commentEndsOnSecondPage) return {};
    std::vector<uint8_t> table = LacingFor(packetSize);
    const OggPageView& page = layout.secondPage;
    for (size_t i = layout.commentLacingOnSecondPage; i < page.Segments(); ++i) table.push_back(page.Lacing(i));
    if (table.size() > kMaxSegments) return {};
    return table;
}

// Only the second page changes; everything before and after it is copied as it is. The old
// packet is replaced whole: padding that some taggers leave after its framing byte goes with it,
// so the setup header keeps the place its lacing values give it.
void RewriteSecondPage(std::span<const uint8_t> file, const TOggTagLayout& layout, std::span<const uint8_t> packet,
                       const std::vector<uint8_t>& table, std::vector<uint8_t>& out) {
    const OggPageView& page = layout.secondPage;
    const size_t oldPacketEnd = page.offset + page.headerSize + layout.commentPacket.size();
    out.reserve(file.size() - layout.commentPacket.size() + packet.size() + kMaxSegments);
    Append(out, file.first(page.offset));
    Append(out, {page.data, kPageHeaderBytes});
    out.back() = static_cast<uint8_t>(table.size());
    Append(out, table);
    Append(out, packet);
    Append(out, file.subspan(oldPacketEnd));
    size_t bodySize = 0;
    for (uint8_t v : table) bodySize += v;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(page.offset + 22), 4, 0);
    WriteChecksum(out.data() + page.offset, kPageHeaderBytes + table.size(), bodySize);
}

class StreamState {
public:
    explicit StreamState(uint32_t serial) { ogg_stream_init(&os_, static_cast<int>(serial)); }
    ~StreamState() { ogg_stream_clear(&os_); }
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;
    ogg_stream_state* get() { return &os_; }

private:
    ogg_stream_state os_{};
};

bool PacketIn(ogg_stream_state* os, std::span<const uint8_t> bytes, int64_t packetNo, bool last) {
    ogg_packet p{};
    p.packet = const_cast<uint8_t*>(bytes.data());  // copied by libogg
    p.bytes = static_cast<long>(bytes.size());
    p.e_o_s = last ? 1 : 0;
    p.granulepos = 0;
    p.packetno = packetNo;
    return ogg_stream_packetin(os, &p) == 0;
}

// Lays out the comment packet, and with `withLater` the header packets after it, over as many
// pages as they need, numbered on from the second page; returns the number of pages, 0 on
// failure. libogg marks continued packets and gives pages on which no packet ends the granule
// position -1.
uint32_t AppendHeaderPages(const TOggTagLayout& layout, std::span<const uint8_t> packet, bool withLater,
                           std::vector<uint8_t>& out) {
    StreamState stream(layout.firstPage.Serial());
    ogg_stream_state* os = stream.get();
    os->b_o_s = 1;  // the first page is kept as it is
    os->pageno = layout.secondPage.Sequence();
    const bool last = (layout.lastHeaderPageFlags & kPageLast) != 0;
    const auto& later = layout.laterPackets;
    if (!PacketIn(os, packet, 1, last && later.empty())) return 0;
    for (size_t i = 0; withLater && i < later.size(); ++i) {
        if (!PacketIn(os, later[i], static_cast<int64_t>(i) + 2, last && i + 1 == later.size())) return 0;
    }
    uint32_t pages = 0;
    ogg_page og;
    while (ogg_stream_flush(os, &og) != 0) {
        Append(out, {og.header, static_cast<size_t>(og.header_len)});
        Append(out, {og.body, static_cast<size_t>(og.body_len)});
        ++pages;
    }
    return pages;
}

// Shifts the sequence numbers of the stream's pages from `from` on, up to its last page.
// Bytes after the last whole page that hold no further page (a trailing tag) stay as they are.
bool RenumberPages(std::vector<uint8_t>& out, size_t from, uint32_t serial, uint32_t shift) {
    for (size_t pos = from; pos < out.size();) {
        auto page = PageAt(out, pos);
        if (!page || !ChecksumValid(*page)) return !FindPage(out, pos);
        if (page->Serial() == serial) {
            util::PutLE32(out.data() + pos + 18, page->Sequence() + shift);
            WriteChecksum(out.data() + pos, page->headerSize, page->bodySize);
            if (page->Flags() & kPageLast) return true;
        }
        pos = page->End();
    }
    return true;
}

// The comment packet's pages laid out afresh, and the pages after them renumbered. When no
// other packet shares the page on which the comment packet ends, the later header pages are
// kept as they are; otherwise they are laid out with it, up to the last header's page.
bool LayHeadersAfresh(std::span<const uint8_t> file, const TOggTagLayout& layout, std::span<const uint8_t> packet,
                      std::vector<uint8_t>& out) {
    const bool alone = layout.commentEndsPage;
    if (!alone && !layout.lastHeaderEndsPage) return false;  // audio would share the last header's page
    out.reserve(file.size() + packet.size() + kMaxSegments);
    Append(out, file.first(layout.secondPagePos));
    const uint32_t pages = AppendHeaderPages(layout, packet, !alone, out);
    if (pages == 0) return false;
    const size_t restStart = out.size();
    Append(out, file.subspan(alone ? layout.commentEnd : layout.headerEnd));
    const uint32_t oldPages = alone ? layout.commentPages : layout.headerPages;
    if (pages == oldPages) return true;
    return RenumberPages(out, restStart, layout.firstPage.Serial(), pages - oldPages);
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FILE, util::FileCloser> f(std::fopen(path, "rb"));
    struct stat st {};
    if (!f || ::fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bytes.resize(static_cast<size_t>(st.st_size));
    return std::fread(bytes.data(), 1, bytes.size(), f.get()) == bytes.size() && std::fgetc(f.get()) == EOF;
}

// When the length is kept and only header pages changed, the change as one in-place patch.
std::vector<util::InPlacePatch> HeaderPatch(std::span<const uint8_t> file, const TOggTagLayout& layout,
                                            const std::vector<uint8_t>& out) {
    if (out.size() != file.size()) return {};
    auto first = std::mismatch(file.begin(), file.end(), out.begin()).first - file.begin();
    auto last = file.size() - static_cast<size_t>(std::mismatch(file.rbegin(), file.rend(), out.rbegin()).first -
                                                  file.rbegin());
    if (static_cast<size_t>(first) >= last || last > layout.headerEnd) return {};
    return {{first, std::vector<uint8_t>(out.begin() + first, out.begin() + static_cast<std::ptrdiff_t>(last))}};
}

}  // namespace

bool BuildTaggedOgg(std::span<const uint8_t> file, const TOggTagLayout& layout, const TMetaData& meta,
                    std::vector<uint8_t>& out, uint32_t fields) {
    out.clear();
    const std::vector<uint8_t> packet = BuildCommentPacket(layout, meta, fields);
    if (packet.empty()) return false;
    const std::vector<uint8_t> table = SecondPageTable(layout, packet.size());
    if (!table.empty()) {
        RewriteSecondPage(file, layout, packet, table, out);
        return true;
    }
    return LayHeadersAfresh(file, layout, packet, out);
}

bool RewriteOggComments(const char* path, const OggCommentCodec& codec, const TMetaData* meta, uint32_t fields) {
    if (path == nullptr || meta == nullptr) return false;
    try {
        std::vector<uint8_t> file;
        TOggTagLayout layout;
        std::vector<uint8_t> out;
        if (!ReadWholeFile(path, file) || !ReadOggTagLayout(file, codec, layout)) return false;
        if (!BuildTaggedOgg(file, layout, *meta, out, fields)) return false;
        if (out == file) return true;  // the file holds these tags already
        const auto patch = HeaderPatch(file, layout, out);
        return util::ReplaceFileContents(path, out, patch);
    } catch (const std::bad_alloc&) {
        return false;  // the file is not touched before the new contents are complete
    }
}

}  // namespace adec::xiph
