/*
 * Builds, from five short valid files, a list of named byte buffers that put heavy structure in
 * front of a parser: long box chains, tags with many frames, huge comment headers and runs of
 * false sync patterns. Small writers append integers, text, boxes and frames to a growing buffer,
 * and CraftInputs combines them with the base files. The Ogg part takes a stream apart page by
 * page, lays out new header pages with libogg, then renumbers the audio pages and renews their
 * checksums so that the stream stays consistent. Random parts use fixed seeds, so the same base
 * files give the same inputs.
 */
#include "limits_inputs.h"

#include <ogg/ogg.h>

#include <cstring>
#include <random>

namespace adec_limits {
namespace {

// 1048576 bytes, the size of the crafted part of most inputs; the base data around it comes on
// top.
constexpr size_t kTarget = 1 << 20;

// High byte first, as MP4 box sizes and ID3v2.3 frame sizes are stored; Le32 serves the lengths in
// Ogg comment headers.
void Be32(Bytes& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Le32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void Text(Bytes& out, const char* s) { out.insert(out.end(), s, s + std::strlen(s)); }

// The size counts the 8-byte header too, so an empty box has size 8. The type must be four bytes
// long for that sum to hold.
Bytes Box(const char* type, const Bytes& body) {
    Bytes out;
    Be32(out, static_cast<uint32_t>(8 + body.size()));
    Text(out, type);
    Append(out, body);
    return out;
}

// `levels` boxes of `type`, each the only child of the one before.
Bytes Chain(const char* type, size_t levels) {
    Bytes out;
    for (size_t i = 0; i < levels; ++i) {
        // Each box reaches to the end of the chain, so the sizes shrink by one header a level:
        // three levels give 24, 16 and 8.
        Be32(out, static_cast<uint32_t>(8 * (levels - i)));
        Text(out, type);
    }
    return out;
}

Bytes Random(size_t n, uint32_t seed) {
    // The standard fixes the sequence of mt19937, so a seed gives the same bytes on each platform.
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}

// The base file with `extra` added at the end of its last top-level box (moov, as ffmpeg
// writes it), whose size grows to match.
Bytes IntoLastBox(const Bytes& mp4, const Bytes& extra) {
    size_t at = 0, last = 0;
    while (at + 8 <= mp4.size()) {
        const uint32_t size = (uint32_t{mp4[at]} << 24) | (mp4[at + 1] << 16) | (mp4[at + 2] << 8) | mp4[at + 3];
        // Sizes 0 and 1 have special meanings in MP4 (to the end of the file, 64-bit size follows)
        // and are not followed here; the walk stops, and `last` stays at the box before.
        if (size < 8) break;
        last = at;
        at += size;
    }
    Bytes out = mp4;
    Append(out, extra);
    // Counts from the start of the last box to the new end, so that box must have reached the end
    // of the file. A 1000-byte moov with 200 bytes added gets size 1200.
    const uint32_t grown = static_cast<uint32_t>(out.size() - last);
    for (int i = 0; i < 4; ++i) out[last + i] = static_cast<uint8_t>(grown >> (24 - 8 * i));
    return out;
}

// ID3v2 sizes carry seven bits a byte, so no byte has its top bit set: 257 becomes 00 00 02 01.
// Four bytes hold 28 bits, so v must stay below 2^28.
Bytes Syncsafe(uint32_t v) {
    return {static_cast<uint8_t>((v >> 21) & 0x7F), static_cast<uint8_t>((v >> 14) & 0x7F),
            static_cast<uint8_t>((v >> 7) & 0x7F), static_cast<uint8_t>(v & 0x7F)};
}

Bytes Id3Tag(uint8_t major, uint8_t flags, const Bytes& body) {
    Bytes out;
    Text(out, "ID3");
    out.insert(out.end(), {major, 0, flags});
    // The tag size leaves out the 10-byte tag header.
    Append(out, Syncsafe(static_cast<uint32_t>(body.size())));
    Append(out, body);
    return out;
}

Bytes Frame(uint8_t major, const char* id, const Bytes& content) {
    Bytes out;
    Text(out, id);
    // ID3v2.4 stores frame sizes syncsafe and 2.3 as plain 32-bit numbers. The two agree up to 127
    // and differ above: 128 is 00 00 01 00 in the first and 00 00 00 80 in the second.
    if (major == 4) {
        Append(out, Syncsafe(static_cast<uint32_t>(content.size())));
    } else {
        Be32(out, static_cast<uint32_t>(content.size()));
    }
    out.insert(out.end(), {0, 0});
    Append(out, content);
    return out;
}

Bytes ManyFrames(size_t count) {
    Bytes body;
    // Each PRIV frame takes 11 bytes, a 10-byte header and one byte of content, so 95000 of them
    // make 1045000 bytes. The title comes last, so a reader has to pass them all to reach it.
    const Bytes priv = Frame(3, "PRIV", {0});
    for (size_t i = 0; i < count; ++i) Append(body, priv);
    Append(body, Frame(3, "TIT2", {0, 'T'}));
    return Id3Tag(3, 0, body);
}

// --- Ogg: the base stream with its comment header replaced ---

struct OggPage {
    size_t offset, headerSize, bodySize;
    size_t End() const { return offset + headerSize + bodySize; }
};

// Fills `page` from the header at `at` and returns true when the whole page lies inside the
// buffer. The fixed 27 bytes are checked before they are read, then the segment table, then the
// body, whose size is the sum of the table's entries. On false, `page` may be partly filled.
bool PageAt(const Bytes& f, size_t at, OggPage& page) {
    if (at + 27 > f.size() || std::memcmp(&f[at], "OggS", 4) != 0) return false;
    page.offset = at;
    page.headerSize = 27 + f[at + 26];
    if (at + page.headerSize > f.size()) return false;
    page.bodySize = 0;
    for (size_t i = 0; i < f[at + 26]; ++i) page.bodySize += f[at + 27 + i];
    return page.End() <= f.size();
}

void RefreshChecksum(Bytes& f, const OggPage& p) {
    // The ogg_page points into f itself, so libogg writes the new checksum straight into the
    // buffer.
    ogg_page og{};
    og.header = &f[p.offset];
    og.header_len = static_cast<long>(p.headerSize);
    og.body = &f[p.offset + p.headerSize];
    og.body_len = static_cast<long>(p.bodySize);
    ogg_page_checksum_set(&og);
}

// The header packets of a stream and where its audio pages begin: after the first page, the
// comment header and (Vorbis) the setup header.
struct OggHeaders {
    Bytes firstPage;
    Bytes setup;  // empty for Opus
    size_t audioStart = 0;
    uint32_t headerPages = 0;  // pages after the first up to the audio
    uint32_t serial = 0;
};

// headerPackets counts the packets after the first page: 2 for Vorbis (comments and setup), 1 for
// Opus. If f does not start with a whole page, the result keeps its empty defaults.
OggHeaders SplitHeaders(const Bytes& f, int headerPackets = 2) {
    OggHeaders h;
    OggPage page{};
    if (!PageAt(f, 0, page)) return h;
    h.firstPage.assign(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(page.End()));
    std::memcpy(&h.serial, &f[14], 4);
    size_t at = page.End();
    int packets = 0;
    // Lives outside the page loop because a header packet may continue over several pages.
    Bytes current;
    while (packets < headerPackets && PageAt(f, at, page)) {
        size_t body = page.offset + page.headerSize;
        for (size_t i = 0; i < f[at + 26] && packets < headerPackets; ++i) {
            const uint8_t v = f[at + 27 + i];
            current.insert(current.end(), f.begin() + static_cast<std::ptrdiff_t>(body),
                           f.begin() + static_cast<std::ptrdiff_t>(body + v));
            body += v;
            // A segment below 255 ends a packet: 300 bytes are stored as 255, 45, and 510 bytes as
            // 255, 255, 0. The first packet, the old comment header, is dropped and the second
            // kept as setup.
            if (v < 255) {
                if (++packets == 2) h.setup = current;
                current.clear();
            }
        }
        ++h.headerPages;
        // Moves to the next page even if the last header packet ended inside this one, as audio
        // starts on a fresh page in both formats.
        at = page.End();
    }
    h.audioStart = at;
    return h;
}

Bytes WithCommentPacket(const Bytes& ogg, const Bytes& comment, int headerPackets = 2) {
    const OggHeaders h = SplitHeaders(ogg, headerPackets);
    Bytes out = h.firstPage;
    ogg_stream_state os;
    ogg_stream_init(&os, static_cast<int>(h.serial));
    // Tells libogg that the opening page is already out, so it does not mark another beginning of
    // stream; numbering goes on from page 1.
    os.b_o_s = 1;
    os.pageno = 1;
    ogg_packet p{};
    p.packet = const_cast<uint8_t*>(comment.data());
    p.bytes = static_cast<long>(comment.size());
    p.packetno = 1;
    ogg_stream_packetin(&os, &p);
    if (headerPackets == 2) {
        p.packet = const_cast<uint8_t*>(h.setup.data());
        p.bytes = static_cast<long>(h.setup.size());
        p.packetno = 2;
        ogg_stream_packetin(&os, &p);
    }
    uint32_t pages = 0;
    ogg_page og;
    // Flushing until nothing is left closes the last header page, so the audio keeps its own
    // pages. The page points into the stream's buffers and is copied before the next call.
    while (ogg_stream_flush(&os, &og) != 0) {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
        ++pages;
    }
    ogg_stream_clear(&os);
    const size_t audioAt = out.size();
    out.insert(out.end(), ogg.begin() + static_cast<std::ptrdiff_t>(h.audioStart), ogg.end());
    OggPage page{};
    for (size_t at = audioAt; PageAt(out, at, page); at = page.End()) {
        uint32_t seq = 0;
        std::memcpy(&seq, &out[at + 18], 4);
        // Shifts the audio by the change in header pages. If one page became 17, the first audio
        // page goes from 2 to 18. With fewer pages than before, the unsigned difference wraps and
        // the sum still comes out right.
        seq += pages - h.headerPages;
        std::memcpy(&out[at + 18], &seq, 4);
        std::memset(&out[at + 22], 0, 4);
        RefreshChecksum(out, page);
    }
    return out;
}

// A comment header packet: the signature, a vendor, `count` comments of `eachBytes` bytes, and
// the framing byte that Vorbis has and Opus has not.
Bytes CommentPacket(const Bytes& signature, size_t count, size_t eachBytes, bool framing) {
    Bytes out = signature;
    Le32(out, 4);
    Text(out, "test");
    Le32(out, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        // Empty comments still cost their 4-byte length, so 262144 of them fill 1 MiB.
        Le32(out, static_cast<uint32_t>(eachBytes));
        out.resize(out.size() + eachBytes, 'a');
    }
    if (framing) out.push_back(1);
    return out;
}

Bytes CommentPacket(size_t count, size_t eachBytes) {
    return CommentPacket({3, 'v', 'o', 'r', 'b', 'i', 's'}, count, eachBytes, true);
}

Bytes OpusTagsPacket(size_t count, size_t eachBytes) {
    return CommentPacket({'O', 'p', 'u', 's', 'T', 'a', 'g', 's'}, count, eachBytes, false);
}

// --- raw streams ---

Bytes RepeatedPattern(const Bytes& pattern, size_t total) {
    Bytes out;
    out.reserve(total);
    while (out.size() < total) Append(out, pattern);
    // Cuts the last copy short to hit the exact size. The pattern must not be empty, or the loop
    // above would not end.
    out.resize(total);
    return out;
}

// The stream with capture patterns between its header pages and its audio pages, which then
// have to be found.
Bytes WithCapturesBeforeAudio(const Bytes& ogg, int headerPackets) {
    const OggHeaders h = SplitHeaders(ogg, headerPackets);
    // Page numbers and checksums are left as they were, since no page itself changes.
    Bytes out(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(h.audioStart));
    Append(out, RepeatedPattern({'O', 'g', 'g', 'S'}, kTarget));
    out.insert(out.end(), ogg.begin() + static_cast<std::ptrdiff_t>(h.audioStart), ogg.end());
    return out;
}

Bytes FirstBytes(const Bytes& f, size_t n) { return Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(std::min(n, f.size()))); }

}  // namespace

// Each format starts with its untouched base file, a yardstick for the crafted ones. Entries are
// pushed first and then extended through in.back(), so a reference to the last entry must not be
// used after the next push_back.
std::vector<CraftedInput> CraftInputs(const BaseFiles& base) {
    std::vector<CraftedInput> in;
    const Bytes ftyp = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0};
    // 131072, as a bare box header takes 8 bytes.
    const size_t levels = kTarget / 8;

    // MP4
    in.push_back({"base.m4a", base.m4a});
    in.push_back({"deep-after-moov.m4a", base.m4a});
    Append(in.back().bytes, Chain("udta", levels));
    in.push_back({"deep-inside-moov.m4a", IntoLastBox(base.m4a, Chain("udta", levels))});
    in.push_back({"deep-meta-stsd.m4a", IntoLastBox(base.m4a, Chain("stsd", levels))});
    Bytes frees;
    for (size_t i = 0; i < levels; ++i) Append(frees, Box("free", {}));
    in.push_back({"many-top-boxes.m4a", base.m4a});
    Append(in.back().bytes, frees);
    Bytes traks;
    for (size_t i = 0; i < levels; ++i) Append(traks, Box("trak", {}));
    in.push_back({"many-traks.m4a", IntoLastBox(base.m4a, traks)});
    Bytes items;
    // Text type 1, a zero locale and one character: 17 bytes, or 25 once wrapped as an item. The
    // loop stops after 41944 items, at 1048600 bytes.
    const Bytes data = Box("data", {0, 0, 0, 1, 0, 0, 0, 0, 'x'});
    while (items.size() < kTarget) Append(items, Box("\251cmt", data));
    const Bytes hdlr = Box("hdlr", Bytes(25, 0));
    // Four bytes of version and flags, which come before the child boxes of meta.
    Bytes meta = {0, 0, 0, 0};
    Append(meta, hdlr);
    Append(meta, Box("ilst", items));
    in.push_back({"many-items.m4a", IntoLastBox(base.m4a, Box("udta", Box("meta", meta)))});
    Bytes onlyBoxes = ftyp;
    Append(onlyBoxes, Chain("moov", levels));
    in.push_back({"deep-only.m4a", onlyBoxes});

    // MP3 and ID3v2
    in.push_back({"base.mp3", base.mp3});
    in.push_back({"id3-frames-past-bound.mp3", ManyFrames(95000)});
    Append(in.back().bytes, base.mp3);
    in.push_back({"id3-frames-under-bound.mp3", ManyFrames(65000)});
    Append(in.back().bytes, base.mp3);
    Bytes texts24;
    // All zeros read as encoding 0 followed by 524287 empty strings.
    Append(texts24, Frame(4, "TIPL", Bytes(kTarget / 2, 0)));
    Append(texts24, Frame(4, "TXXX", Bytes(kTarget / 2, 0)));
    in.push_back({"id3-v24-empty-texts.mp3", Id3Tag(4, 0, texts24)});
    Append(in.back().bytes, base.mp3);
    // The leading zero is the text encoding. Flag 0x80 marks the tag as unsynchronised, so undoing
    // it turns each FF 00 pair into a single FF and halves the text.
    Bytes unsync = {0};
    Append(unsync, RepeatedPattern({0xFF, 0x00}, kTarget));
    in.push_back({"id3-unsync.mp3", Id3Tag(3, 0x80, Frame(3, "TXXX", unsync))});
    Append(in.back().bytes, base.mp3);
    in.push_back({"mp3-sync-words.mp3", FirstBytes(base.mp3, 2000)});
    // Each four bytes form a complete frame header that announces 417 bytes. As 417 is not a
    // multiple of 4, the place where the next frame should start never falls on another header.
    Append(in.back().bytes, RepeatedPattern({0xFF, 0xFB, 0x90, 0x64}, kTarget));
    in.push_back({"mp3-random.mp3", FirstBytes(base.mp3, 2000)});
    Append(in.back().bytes, Random(kTarget, 1));

    // raw AAC
    in.push_back({"base.aac", base.aac});
    in.push_back({"adts-then-random.aac", FirstBytes(base.aac, 1000)});
    Append(in.back().bytes, Random(kTarget, 2));
    // header-only ADTS frames: frame length 7, no payload
    const Bytes emptyFrame = {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xFF, 0xFC};
    // 149796 whole frames and the first 4 bytes of another.
    in.push_back({"adts-empty-frames.aac", RepeatedPattern(emptyFrame, kTarget)});
    in.push_back({"adts-id3-frames.aac", ManyFrames(95000)});
    Append(in.back().bytes, base.aac);

    // Ogg Vorbis
    in.push_back({"base.ogg", base.ogg});
    in.push_back({"ogg-many-comments.ogg", WithCommentPacket(base.ogg, CommentPacket(kTarget / 4, 0))});
    in.push_back({"ogg-long-comment.ogg", WithCommentPacket(base.ogg, CommentPacket(1, kTarget))});
    // headers that must be laid out afresh, then capture patterns the renumbering scans
    in.push_back({"ogg-capture-garbage.ogg", WithCommentPacket(FirstBytes(base.ogg, base.ogg.size()), CommentPacket(1, 64000))});
    {
        Bytes& g = in.back().bytes;
        const OggHeaders h = SplitHeaders(g);
        // Keeps the header pages and drops the audio; h holds copies and offsets, so it outlives
        // the resize.
        g.resize(h.audioStart);
        Append(g, RepeatedPattern({'O', 'g', 'g', 'S'}, kTarget));
    }
    // the same patterns between the headers and the audio pages, which then have to be found
    in.push_back({"ogg-captures-before-audio.ogg", WithCapturesBeforeAudio(base.ogg, 2)});
    // capture patterns inside the bodies of pages whose checksums hold
    in.push_back({"ogg-captures-in-pages.ogg", base.ogg});
    {
        Bytes& g = in.back().bytes;
        const OggHeaders h = SplitHeaders(g);
        g.resize(h.audioStart);
        ogg_stream_state os;
        ogg_stream_init(&os, static_cast<int>(h.serial));
        os.b_o_s = 1;
        // Page 0 and the header pages are already there, so the new pages continue their
        // numbering.
        os.pageno = static_cast<long>(1 + h.headerPages);
        const Bytes body = RepeatedPattern({'O', 'g', 'g', 'S'}, 255 * 255);
        for (long i = 0; g.size() < kTarget; ++i) {
            ogg_packet p{};
            p.packet = const_cast<uint8_t*>(body.data());
            // 65024 bytes are 254 segments of 255 and a last one of 254, exactly the 255 a page
            // can hold. A packet of 65025 would need a closing zero segment and spill onto a
            // second page.
            p.bytes = static_cast<long>(body.size() - 1);  // ends on its page
            p.packetno = 3 + i;
            p.granulepos = 1024 * (i + 1);
            ogg_stream_packetin(&os, &p);
            ogg_page og;
            while (ogg_stream_flush(&os, &og) != 0) {
                g.insert(g.end(), og.header, og.header + og.header_len);
                g.insert(g.end(), og.body, og.body + og.body_len);
            }
        }
        ogg_stream_clear(&os);
    }
    in.push_back({"ogg-random.ogg", FirstBytes(base.ogg, 8000)});
    Append(in.back().bytes, Random(kTarget, 3));

    // Opus: huge comment headers, capture patterns before the audio pages and after them
    in.push_back({"base.opus", base.opus});
    // Opus has no setup packet, so one header packet is replaced.
    in.push_back({"opus-many-comments.opus", WithCommentPacket(base.opus, OpusTagsPacket(kTarget / 4, 0), 1)});
    in.push_back({"opus-long-comment.opus", WithCommentPacket(base.opus, OpusTagsPacket(1, kTarget), 1)});
    in.push_back({"opus-captures-before-audio.opus", WithCapturesBeforeAudio(base.opus, 1)});
    in.push_back({"opus-captures-after-audio.opus", base.opus});
    Append(in.back().bytes, RepeatedPattern({'O', 'g', 'g', 'S'}, kTarget));
    in.push_back({"opus-random.opus", FirstBytes(base.opus, 4000)});
    Append(in.back().bytes, Random(kTarget, 4));
    return in;
}

}  // namespace adec_limits
