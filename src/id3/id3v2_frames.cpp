/*
 * Takes an ID3v2 tag apart step by step and converts its texts to and from UTF-8. The calls build
 * on each other: ParseId3v2Header, PrepareId3v2Body, WalkId3v2Frames, Id3v2FramePayload for one
 * frame, then ReadEncodedText for each string in it. Frames and payloads are views into the tag
 * bytes, the body's storage or the caller's storage, so these must outlive them. Sizes stated in
 * the tag are cut to the bytes at hand before content is read.
 */
#include "id3/id3v2_frames.h"

#include <algorithm>
#include <cstring>

#include "platform/utf.h"
#include "util/endian.h"

namespace adec::id3 {
namespace {

// Version 3 frame flags (second byte) and version 4 frame format flags.
constexpr uint8_t kV3Compressed = 0x80;
constexpr uint8_t kV3Encrypted = 0x40;
constexpr uint8_t kV3Grouped = 0x20;
// Bit 0x40 means encrypted in version 3 but grouped in version 4, so the format byte makes sense
// only together with the major version.
constexpr uint8_t kV4Grouped = 0x40;
constexpr uint8_t kV4Compressed = 0x08;
constexpr uint8_t kV4Encrypted = 0x04;
constexpr uint8_t kV4Unsynchronised = 0x02;
constexpr uint8_t kV4DataLength = 0x01;

// `p` points at the size field, three bytes in version 2 and four otherwise. The bytes 00 00 01 00
// are 256 as a plain size but 128 as a syncsafe one.
uint32_t FrameSize(const uint8_t* p, const Id3v2Body& body) {
    if (body.Major == 2) return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    if (body.Major == 3 || body.PlainFrameSizes) return util::GetBE32(p);
    return ReadSyncsafe(p);
}

// Stricter than the test in WalkId3v2Frames, which looks at the first letter alone: here a wrong
// step into frame content should be noticed.
bool PlausibleFrameId(const uint8_t* id) {
    for (int i = 0; i < 4; ++i) {
        const bool ok = (id[i] >= 'A' && id[i] <= 'Z') || (i > 0 && id[i] >= '0' && id[i] <= '9');
        if (!ok) return false;
    }
    return true;
}

struct WalkScore {
    int frames = 0;
    bool endsCleanly = false;  // at padding or exactly at the end of the area
};

// Steps from header to header without touching content. A frame whose size runs past the area is
// still counted, but the walk then does not end cleanly.
WalkScore ScoreVersion4Walk(std::span<const uint8_t> area, bool syncsafe) {
    WalkScore score;
    uint64_t pos = 0;
    while (pos + kId3v2HeaderSize <= area.size()) {
        const uint8_t* h = area.data() + pos;
        if (h[0] == 0) {
            score.endsCleanly = true;
            return score;
        }
        if (!PlausibleFrameId(h)) return score;
        ++score.frames;
        // in 64 bits: a 32-bit sum wraps to a step of 0 for a stated size of 2^32 - 10
        pos += uint64_t{kId3v2HeaderSize} + (syncsafe ? ReadSyncsafe(h + 4) : util::GetBE32(h + 4));
    }
    score.endsCleanly = pos == area.size();
    return score;
}

// Some writers put plain 32-bit frame sizes into 2.4 tags. The reading that steps over more
// plausible frames (or, as many, ends cleanly where the other does not) is taken.
bool UsesPlainFrameSizes(std::span<const uint8_t> area) {
    // For a 200-byte frame with the plain size 00 00 00 C8, the syncsafe reading gives 72 and
    // lands inside the content, while the plain one reaches the next header. Sizes below 128 read
    // the same both ways, and a full tie keeps the syncsafe reading.
    const WalkScore syncsafe = ScoreVersion4Walk(area, true);
    const WalkScore plain = ScoreVersion4Walk(area, false);
    return plain.frames > syncsafe.frames ||
           (plain.frames == syncsafe.frames && plain.endsCleanly && !syncsafe.endsCleanly);
}

// An odd last byte is ignored, as it makes no whole unit.
std::string Utf16Text(std::span<const uint8_t> bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        const uint8_t a = bytes[2 * i];
        const uint8_t b = bytes[2 * i + 1];
        units[i] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    return platform::Utf16ToUtf8String(units);
}

// Length of the string at bytes[pos] up to its terminator of unitSize zero bytes.
size_t TextLength(std::span<const uint8_t> bytes, size_t pos, size_t unitSize) {
    // Moves in whole units from pos, so zeros belonging to two neighbouring UTF-16 units are no
    // terminator: in 41 00 00 01 the middle pair is skipped.
    size_t i = pos;
    while (i + unitSize <= bytes.size()) {
        if (bytes[i] == 0 && (unitSize == 1 || bytes[i + 1] == 0)) return i - pos;
        i += unitSize;
    }
    return bytes.size() - pos;
}

}  // namespace

// Each byte gives its low 7 bits, so the result stays below 2^28; 00 00 02 01 is 2 * 128 + 1 =
// 257.
uint32_t ReadSyncsafe(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0] & 0x7F) << 21) | (static_cast<uint32_t>(p[1] & 0x7F) << 14) |
           (static_cast<uint32_t>(p[2] & 0x7F) << 7) | static_cast<uint32_t>(p[3] & 0x7F);
}

// Bits from 2^28 upwards are lost, so the value must be smaller than that.
void PutSyncsafe(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((value >> (21 - 7 * i)) & 0x7F);
}

// The header is cleared first and so holds zeros on failure. The version is not judged here;
// callers have to check Major.
bool ParseId3v2Header(std::span<const uint8_t> bytes, Id3v2Header& header) {
    header = Id3v2Header{};
    if (bytes.size() < kId3v2HeaderSize || std::memcmp(bytes.data(), "ID3", 3) != 0) return false;
    header.Major = bytes[3];
    header.Revision = bytes[4];
    header.Flags = bytes[5];
    header.BodySize = ReadSyncsafe(bytes.data() + 6);
    return true;
}

// Drops one zero byte after each 0xFF: FF 00 00 becomes FF 00. `in` must not view the contents of
// `out`, which is cleared before reading starts.
void RemoveUnsynchronisation(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        if (in[i] == 0xFF && i + 1 < in.size() && in[i + 1] == 0x00) ++i;
    }
}

void PrepareId3v2Body(std::span<const uint8_t> tag, const Id3v2Header& header, Id3v2Body& body) {
    // Each early return below leaves Frames empty, so a walk over the body then finds no frames.
    body = Id3v2Body{};
    body.Major = header.Major;
    if (tag.size() <= kId3v2HeaderSize) return;
    std::span<const uint8_t> area = tag.subspan(kId3v2HeaderSize);
    area = area.first(std::min<size_t>(area.size(), header.BodySize));
    if (header.Major == 2 && (header.Flags & kTagExtendedHeader) != 0) return;  // compressed: unreadable
    // Undone before the extended header and the frames are read, so that offsets count the
    // restored bytes.
    if (header.Major <= 3 && (header.Flags & kTagUnsynchronised) != 0) {
        RemoveUnsynchronisation(area, body.Storage);
        area = body.Storage;
    }
    // In version 4 the walk steps over the stored bytes, and Id3v2FramePayload undoes this frame
    // by frame afterwards.
    body.FramesUnsynchronised = header.Major == 4 && (header.Flags & kTagUnsynchronised) != 0;
    if (header.Major >= 3 && (header.Flags & kTagExtendedHeader) != 0) {
        if (area.size() < 4) return;
        // version 3 counts the size bytes apart, version 4 includes them
        const uint64_t skip = header.Major == 3 ? 4ull + util::GetBE32(area.data()) : ReadSyncsafe(area.data());
        // The skip is held in 64 bits, so a stated size near 2^32 cannot wrap round to a small
        // number and pass this test.
        if (skip > area.size()) return;
        area = area.subspan(static_cast<size_t>(skip));
    }
    body.Frames = area;
    // Judged after the extended header is passed, because the scoring has to begin at a frame
    // header.
    body.PlainFrameSizes = header.Major == 4 && UsesPlainFrameSizes(area);
}

std::vector<Id3v2Frame> WalkId3v2Frames(const Id3v2Body& body, bool* stoppedAtLimit) {
    std::vector<Id3v2Frame> frames;
    if (stoppedAtLimit != nullptr) *stoppedAtLimit = false;
    const size_t headerSize = body.Major == 2 ? 6 : 10;
    const size_t idSize = body.Major == 2 ? 3 : 4;
    const std::span<const uint8_t> area = body.Frames;
    size_t pos = 0;
    while (pos + headerSize <= area.size()) {
        const uint8_t* h = area.data() + pos;
        if (h[0] < 'A' || h[0] > 'Z') break;
        // Tested only once another frame header has been found, so a tag with exactly
        // kMaxId3v2Frames frames is not reported as cut off.
        if (frames.size() == kMaxId3v2Frames) {
            if (stoppedAtLimit != nullptr) *stoppedAtLimit = true;
            break;
        }
        Id3v2Frame frame;
        frame.Id = std::string_view(reinterpret_cast<const char*>(h), idSize);
        const uint32_t size = FrameSize(h + idSize, body);
        if (body.Major != 2) frame.Flags = util::GetBE16(h + 8);
        const size_t start = pos + headerSize;
        const size_t available = area.size() - start;
        frame.Complete = size <= available;
        // A frame that runs past the area is still returned, as the last one, with the bytes there
        // are; callers tell it by Complete.
        frame.Raw = area.subspan(start, std::min<size_t>(size, available));
        frames.push_back(frame);
        if (!frame.Complete) break;
        // Reached only when size fits into what is left, so pos stays within the area. Even an
        // empty frame moves it on by the header.
        pos = start + size;
    }
    return frames;
}

// Strips the extra bytes in their stored order, the group byte and then the four length bytes,
// before undoing unsynchronisation. `storage` is rewritten when that happens, so an earlier
// payload viewing the same storage becomes invalid.
bool Id3v2FramePayload(const Id3v2Body& body, const Id3v2Frame& frame, std::vector<uint8_t>& storage,
                       std::span<const uint8_t>& payload) {
    payload = frame.Raw;
    const auto format = static_cast<uint8_t>(frame.Flags & 0xFF);
    if (body.Major == 3) {
        if ((format & (kV3Compressed | kV3Encrypted)) != 0) return false;
        if ((format & kV3Grouped) != 0) payload = payload.subspan(std::min<size_t>(1, payload.size()));
    } else if (body.Major == 4) {
        if ((format & (kV4Compressed | kV4Encrypted)) != 0) return false;
        if ((format & kV4Grouped) != 0) payload = payload.subspan(std::min<size_t>(1, payload.size()));
        // The stated length is skipped unread; the clamp leaves an empty payload when fewer than
        // four bytes remain.
        if ((format & kV4DataLength) != 0) payload = payload.subspan(std::min<size_t>(4, payload.size()));
        if ((format & kV4Unsynchronised) != 0 || body.FramesUnsynchronised) {
            RemoveUnsynchronisation(payload, storage);
            payload = storage;
        }
    }
    return true;
}

std::string ReadEncodedText(uint8_t encoding, std::span<const uint8_t> bytes, size_t& pos) {
    if (pos >= bytes.size() || encoding > kUtf8) {
        // Going to the end keeps callers that loop until the bytes run out from looping forever.
        pos = bytes.size();
        return {};
    }
    const size_t unit = encoding == kUtf16Bom || encoding == kUtf16Be ? 2 : 1;
    const size_t length = TextLength(bytes, pos, unit);
    std::span<const uint8_t> text = bytes.subspan(pos, length);
    // Clamped because the last string may lack a terminator. For 41 42 00 43 in ISO-8859-1, the
    // first call gives "AB" and leaves pos at 3.
    pos = std::min(bytes.size(), pos + length + unit);
    const std::string_view chars(reinterpret_cast<const char*>(text.data()), text.size());
    switch (encoding) {
        case kLatin1:
            return platform::Latin1ToUtf8(chars);
        case kUtf8:
            return platform::Utf16ToUtf8String(platform::Utf8ToUtf16String(chars));  // repairs bad bytes
        case kUtf16Be:
            return Utf16Text(text, true);
        default: {
            bool bigEndian = false;  // no byte-order mark: taken as little-endian
            // Looked for in each string anew, so two strings of one frame may differ in byte
            // order.
            if (text.size() >= 2 && text[0] == 0xFE && text[1] == 0xFF) {
                bigEndian = true;
                text = text.subspan(2);
            } else if (text.size() >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
                text = text.subspan(2);
            }
            return Utf16Text(text, bigEndian);
        }
    }
}

uint8_t WriterEncodingFor(std::string_view utf8) { return platform::IsLatin1Text(utf8) ? kLatin1 : kUtf16Bom; }

// Any encoding but kLatin1 is written as little-endian UTF-16, so the caller's encoding byte must
// be 0 or 1 to match. "A" with a terminator becomes FF FE 41 00 00 00, and an empty text still
// gets its byte-order mark.
void AppendEncodedText(std::vector<uint8_t>& out, uint8_t encoding, std::string_view utf8, bool terminate) {
    if (encoding == kLatin1) {
        const std::string latin1 = platform::Utf8ToLatin1(utf8);
        out.insert(out.end(), latin1.begin(), latin1.end());
        if (terminate) out.push_back(0);
        return;
    }
    const std::u16string units = platform::Utf8ToUtf16String(utf8);
    out.push_back(0xFF);  // byte-order mark, little-endian
    out.push_back(0xFE);
    for (char16_t u : units) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    if (terminate) {
        out.push_back(0);
        out.push_back(0);
    }
}

}  // namespace adec::id3
