#include "ogg/vorbis_headers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>

#include "util/endian.h"
#include "xiph/comment_list.h"
#include "xiph/ogg_pages.h"

namespace adec::ogg {
namespace {

using xiph::kPageHeaderBytes;
using xiph::OggPageView;

constexpr size_t kFirstHeadRead = 16 * 1024;
constexpr size_t kTailRead = 8 * 1024;
// A page holds at most 255 segments of 255 bytes behind its 282-byte header.
constexpr size_t kMaxPageBytes = kPageHeaderBytes + 255 + 255 * 255;
constexpr int64_t kNoGranule = -1;
constexpr uint8_t kPageFirst = 0x02;  // the stream's first page
// Header packets this long are left to libvorbisfile: the head is read into memory.
constexpr size_t kMaxHeadBytes = xiph::kMaxVorbisCommentBytes + (size_t{1} << 20);

int64_t Granule(const OggPageView& page) {
    return static_cast<int64_t>(util::GetLE32(page.data + 6) | (uint64_t{util::GetLE32(page.data + 10)} << 32));
}

// Reads bytes [have, want) of the file onto the end of buf.
bool ReadMore(platform::FileReader& file, std::vector<uint8_t>& buf, size_t want) {
    const size_t have = buf.size();
    if (want <= have) return true;
    buf.resize(want);
    if (!file.Seek(static_cast<int64_t>(have))) return false;
    return file.Read(buf.data() + have, want - have) == static_cast<int64_t>(want - have);
}

// The file's head up to the end of the page after the one on which the third packet (the
// setup header) ends: the first audio page. Pages are only walked here, not checked.
bool ReadHead(platform::FileReader& file, int64_t size, std::vector<uint8_t>& head) {
    // pages past the cap are refused below; a 32-bit size_t takes the capped size
    const auto fileSize = static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(kMaxHeadBytes)));
    if (!ReadMore(file, head, std::min(kFirstHeadRead, fileSize))) return false;
    size_t pos = 0;
    int packets = 0;
    for (;;) {
        if (!ReadMore(file, head, std::min(pos + kPageHeaderBytes + 255, fileSize))) return false;
        if (head.size() < pos + kPageHeaderBytes || std::memcmp(head.data() + pos, "OggS", 4) != 0) return false;
        const uint8_t* h = head.data() + pos;
        const size_t segments = h[26];
        if (head.size() < pos + kPageHeaderBytes + segments) return false;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) {
            body += h[kPageHeaderBytes + i];
            if (h[kPageHeaderBytes + i] < 255) ++packets;
        }
        const size_t end = pos + kPageHeaderBytes + segments + body;
        if (end > fileSize || end > kMaxHeadBytes) return false;
        if (packets > 3) return ReadMore(file, head, end);  // an audio packet ends on this page
        pos = end;
    }
}

// The last page of the file when it ends exactly at the end of the file, with a valid checksum.
bool ReadLastPage(platform::FileReader& file, int64_t size, std::vector<uint8_t>& tail, OggPageView& last) {
    for (size_t want : {kTailRead, kMaxPageBytes}) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), size));
        tail.resize(n);
        if (!file.Seek(size - static_cast<int64_t>(n)) || file.Read(tail.data(), n) != static_cast<int64_t>(n)) {
            return false;
        }
        for (size_t at = n >= kPageHeaderBytes ? n - kPageHeaderBytes + 1 : 0; at-- > 0;) {
            if (tail[at] != 'O' || std::memcmp(tail.data() + at, "OggS", 4) != 0) continue;
            auto page = xiph::PageAt(tail, at);
            if (page && page->End() == n && xiph::ChecksumValid(*page)) {
                last = *page;
                return true;
            }
        }
        if (static_cast<int64_t>(n) == size) break;
    }
    return false;
}

// The identification header, as libvorbis accepts it.
bool ReadIdentification(const OggPageView& page, PlainVorbis& out, int& blocksize0, int& blocksize1) {
    if (page.bodySize < 30) return false;
    const uint8_t* p = page.Body();
    const uint32_t version = util::GetLE32(p + 7);
    const uint32_t rate = util::GetLE32(p + 12);
    const int exp0 = p[28] & 0x0F, exp1 = p[28] >> 4;
    if (version != 0 || p[11] == 0 || rate == 0 || rate > INT32_MAX || exp0 < 6 || exp1 < exp0 || exp1 > 13 ||
        (p[29] & 1) == 0) {
        return false;
    }
    out.channels = p[11];
    out.rate = rate;
    out.bitrateUpper = static_cast<int32_t>(util::GetLE32(p + 16));
    out.bitrateNominal = static_cast<int32_t>(util::GetLE32(p + 20));
    out.bitrateLower = static_cast<int32_t>(util::GetLE32(p + 24));
    blocksize0 = 1 << exp0;
    blocksize1 = 1 << exp1;
    return true;
}

int ILog(unsigned v) {
    int bits = 0;
    for (; v != 0; v >>= 1) ++bits;
    return bits;
}

// The samples that the packets completed on the first audio page add up to, as libvorbisfile
// counts them: each packet after the first adds a quarter of its own and its predecessor's
// block size; packets that are no audio packets or name no mode are passed over.
int64_t PageSamples(const OggPageView& page, const std::vector<uint8_t>& blockFlags, int blocksize0,
                    int blocksize1) {
    const int modeBits = ILog(static_cast<unsigned>(blockFlags.size() - 1));
    const uint8_t* body = page.Body();
    size_t packetStart = 0, offset = 0;
    int64_t total = 0;
    long lastBlock = -1;
    for (size_t i = 0; i < page.Segments(); ++i) {
        offset += page.Lacing(i);
        if (page.Lacing(i) == 255) continue;
        const size_t bytes = offset - packetStart;
        const uint8_t first = bytes > 0 ? body[packetStart] : 0;
        packetStart = offset;
        if (bytes == 0 || (first & 1) != 0) continue;
        const unsigned mode = (first >> 1) & ((1u << modeBits) - 1);
        if (mode >= blockFlags.size()) continue;
        const long thisBlock = blockFlags[mode] ? blocksize1 : blocksize0;
        if (lastBlock != -1) total += (lastBlock + thisBlock) >> 2;
        lastBlock = thisBlock;
    }
    return total;
}

}  // namespace

bool SetupModeFlags(std::string_view setup, std::vector<uint8_t>& blockFlags) {
    const auto bit = [&](size_t i) { return (static_cast<uint8_t>(setup[i >> 3]) >> (i & 7)) & 1u; };
    const auto bits = [&](size_t from, int n) {
        uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = (v << 1) | bit(from + static_cast<size_t>(k));
        return v;
    };
    // the packet type and "vorbis", the codebook count and the time, floor, residue and mapping
    // counts come first: no mode count can start before them
    constexpr size_t kMinStart = 7 * 8 + 8 + 6 + 6 + 6 + 6;
    size_t framing = setup.size() * 8;
    while (framing > 0 && bit(framing - 1) == 0) --framing;
    if (framing == 0) return false;
    --framing;  // the framing bit itself
    size_t found = 0;
    for (size_t count = 1; count <= 64 && framing >= kMinStart + 41 * count + 6; ++count) {
        const size_t mode = framing - 41 * count;  // the first bit of the mode `count` back
        if (bits(mode + 1, 16) != 0 || bits(mode + 17, 16) != 0 || bits(mode + 33, 8) > 63) break;
        // a mode whose mapping number is below 4 looks like a count of 1 before the next mode:
        // the longest run of modes that a count fits is the list
        if (bits(mode - 6, 6) + 1 == count) found = count;
    }
    if (found == 0) return false;
    blockFlags.resize(found);
    for (size_t i = 0; i < found; ++i) blockFlags[i] = static_cast<uint8_t>(bit(framing - 41 * (found - i)));
    return true;
}

bool ReadPlainVorbis(platform::FileReader& file, PlainVorbis& out) {
    const int64_t size = file.Size();
    if (size <= 0 || size > INT64_MAX / 2) return false;
    out.fileSize = size;
    std::vector<uint8_t> head;
    if (!ReadHead(file, size, head)) return false;
    if (!xiph::ReadOggTagLayout(head, xiph::kVorbisComments, out.layout)) return false;
    const xiph::TOggTagLayout& layout = out.layout;
    // the header pages alone, on the stream's own serial, then its first audio page
    if (layout.streamStart != 0 || !layout.lastHeaderEndsPage || layout.firstPage.Flags() != kPageFirst) return false;
    if ((layout.secondPage.Flags() & kPageFirst) != 0 ||
        (layout.lastHeaderPageFlags & (kPageFirst | xiph::kPageLast)) != 0) {
        return false;
    }
    const auto& packet = layout.commentPacket;
    if ((layout.framingByte & 1) == 0 || packet.size() != layout.commentsEnd + 1) return false;
    int blocksize0 = 0, blocksize1 = 0;
    if (!ReadIdentification(layout.firstPage, out, blocksize0, blocksize1)) return false;
    auto audio = xiph::PageAt(head, layout.headerEnd);
    constexpr uint8_t kNotPlainAudio = xiph::kPageContinued | kPageFirst | xiph::kPageLast;
    if (!audio || audio->Serial() != layout.firstPage.Serial() || (audio->Flags() & kNotPlainAudio) != 0 ||
        !xiph::ChecksumValid(*audio)) {
        return false;
    }
    const int64_t firstGranule = Granule(*audio);
    std::vector<uint8_t> blockFlags;
    if (layout.laterPackets.size() != 1) return false;  // Vorbis: the setup header alone
    const auto& setupPacket = layout.laterPackets.front();
    const std::string_view setup(reinterpret_cast<const char*>(setupPacket.data()), setupPacket.size());
    if (firstGranule == kNoGranule || !SetupModeFlags(setup, blockFlags)) return false;
    // a stream that starts at sample 0: its first page's granule is what its packets make
    if (PageSamples(*audio, blockFlags, blocksize0, blocksize1) != firstGranule) return false;

    std::vector<uint8_t> tail;
    OggPageView last;
    if (!ReadLastPage(file, size, tail, last)) return false;
    if (last.Serial() != layout.firstPage.Serial() || (last.Flags() & xiph::kPageLast) == 0) return false;
    const int64_t lastGranule = Granule(last);
    if (lastGranule < 0) return false;
    out.totalSamples = lastGranule;
    return true;
}

}  // namespace adec::ogg
