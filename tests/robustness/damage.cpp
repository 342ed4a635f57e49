/*
 * Turns one valid music file into a list of broken copies. Damage runs four makers in a fixed
 * order, each appending to the same vector: cuts, bit flips, zeroed ranges, and extreme values in
 * the fields that LengthFields finds by walking the format's structure. Each copy starts from the
 * untouched input, so field offsets found once stay right for all of them. For the Ogg-based
 * formats page checksums are recomputed after the damage, as a decoder would otherwise drop the
 * page before parsing its contents.
 */
#include "damage.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace adec_robust {
namespace {

// Assembles width bytes from the field's offset in either byte order: 00 01 2C big-endian and 2C
// 01 00 little-endian both give 300. There is no bounds check, so whoever creates a Field must
// make sure that it lies inside the file.
uint32_t ReadField(const std::vector<uint8_t>& f, const Field& field) {
    uint32_t v = 0;
    for (int i = 0; i < field.width; ++i) {
        const int shift = field.bigEndian ? 8 * (field.width - 1 - i) : 8 * i;
        v |= static_cast<uint32_t>(f[field.offset + i]) << shift;
    }
    return v;
}

// The mirror of ReadField; bits of v above the field's width are dropped.
void WriteField(std::vector<uint8_t>& f, const Field& field, uint32_t v) {
    for (int i = 0; i < field.width; ++i) {
        const int shift = field.bigEndian ? 8 * (field.width - 1 - i) : 8 * i;
        f[field.offset + i] = static_cast<uint8_t>(v >> shift);
    }
}

uint32_t Be32(const std::vector<uint8_t>& f, size_t at) {
    return (uint32_t{f[at]} << 24) | (uint32_t{f[at + 1]} << 16) | (uint32_t{f[at + 2]} << 8) | f[at + 3];
}

// Where each Ogg page starts (27-byte header, segment table, body).
struct OggPage {
    size_t offset, headerSize, bodySize;
};

// Each segment table entry is a length of 0 to 255, and their sum is the body size: entries 255
// and 10 give a 29-byte header, a 265-byte body and the next page 294 bytes on. The walk stops at
// the first page that lacks the OggS mark or is cut short, so later pages are not listed even if
// they are whole.
std::vector<OggPage> OggPages(const std::vector<uint8_t>& f) {
    std::vector<OggPage> pages;
    size_t pos = 0;
    while (pos + 27 <= f.size() && std::memcmp(&f[pos], "OggS", 4) == 0) {
        const size_t segments = f[pos + 26];
        if (pos + 27 + segments > f.size()) break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += f[pos + 27 + i];
        if (pos + 27 + segments + body > f.size()) break;
        pages.push_back({pos, 27 + segments, body});
        pos += 27 + segments + body;
    }
    return pages;
}

// Offsets follow the Vorbis headers: the first page holds the identification packet and the second
// starts with the comment packet. Each packet opens with a type byte and "vorbis", 7 bytes in all,
// which puts the vendor length at comment + 7.
void OggFields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
    const auto pages = OggPages(f);
    if (pages.size() < 2) return;
    const size_t id = pages[0].offset + pages[0].headerSize;
    if (pages[0].bodySize >= 30) {
        out.push_back({"ogg-channels", id + 11, 1, false});
        out.push_back({"ogg-rate", id + 12, 4, false});
        out.push_back({"ogg-blocksizes", id + 28, 1, false});
    }
    // A changed segment count moves the point where the page's body and the next page seem to
    // start, so a walk over the damaged copy can end here.
    out.push_back({"ogg-segments", pages[1].offset + 26, 1, false});
    const size_t comment = pages[1].offset + pages[1].headerSize;
    const size_t end = pages[1].offset + pages[1].headerSize + pages[1].bodySize;
    if (comment + 11 <= end) {
        out.push_back({"ogg-vendor-length", comment + 7, 4, false});
        const size_t vendor = f[comment + 7] | (f[comment + 8] << 8) | (f[comment + 9] << 16);
        const size_t count = comment + 11 + vendor;
        // Both four-byte fields must fit in this page. With a 44-byte vendor string the count sits
        // at comment + 55, and the page must reach comment + 63.
        if (count + 8 <= end) {
            out.push_back({"ogg-comment-count", count, 4, false});
            out.push_back({"ogg-comment-length", count + 4, 4, false});
        }
    }
    const OggPage& last = pages.back();
    // The granule position is 8 bytes long and a Field holds at most 4, so it is split into two
    // halves, low half first.
    out.push_back({"ogg-last-granule-low", last.offset + 6, 4, false});
    out.push_back({"ogg-last-granule-high", last.offset + 10, 4, false});
}

// The identification header's counts and mapping, the comment header's lengths (Opus in Ogg).
void OpusFields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
    const auto pages = OggPages(f);
    if (pages.size() < 2 || pages[0].bodySize < 19) return;
    const size_t id = pages[0].offset + pages[0].headerSize;
    out.push_back({"opus-channels", id + 9, 1, false});
    out.push_back({"opus-pre-skip", id + 10, 2, false});
    out.push_back({"opus-input-rate", id + 12, 4, false});
    out.push_back({"opus-gain", id + 16, 2, false});
    out.push_back({"opus-mapping-family", id + 18, 1, false});
    // The stream counts and channel mapping follow the 19 fixed bytes only when the mapping family
    // is not 0, so mono and stereo files usually lack them.
    if (pages[0].bodySize >= 22) {
        out.push_back({"opus-streams", id + 19, 1, false});
        out.push_back({"opus-coupled", id + 20, 1, false});
        out.push_back({"opus-mapping", id + 21, 1, false});
    }
    const size_t tags = pages[1].offset + pages[1].headerSize;
    const size_t end = tags + pages[1].bodySize;
    if (tags + 12 <= end) {
        out.push_back({"opus-vendor-length", tags + 8, 4, false});
        const size_t vendor = f[tags + 8] | (f[tags + 9] << 8) | (f[tags + 10] << 16);
        const size_t count = tags + 12 + vendor;
        if (count + 8 <= end) {
            out.push_back({"opus-comment-count", count, 4, false});
            out.push_back({"opus-comment-length", count + 4, 4, false});
        }
    }
    out.push_back({"opus-last-granule-low", pages.back().offset + 6, 4, false});
    out.push_back({"opus-last-granule-high", pages.back().offset + 10, 4, false});
}

// The size is stored with 7 bits in each byte: 00 00 02 01 means 2 * 128 + 1 = 257, and the
// 10-byte header makes 267. A tag with no content still gives 10, so 0 means that there is no tag.
size_t Id3v2Size(const std::vector<uint8_t>& f) {
    if (f.size() < 10 || std::memcmp(f.data(), "ID3", 3) != 0) return 0;
    return 10 + ((f[6] & 0x7F) << 21 | (f[7] & 0x7F) << 14 | (f[8] & 0x7F) << 7 | (f[9] & 0x7F));
}

void Id3Fields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
    if (Id3v2Size(f) == 0) return;
    out.push_back({"id3-flags", 5, 1, false});
    out.push_back({"id3-size", 6, 4, true});
    const int version = f[3];
    // Version 2.2 frames have a 3-byte name and a 3-byte size, later ones 4 and 4, so after the
    // 10-byte tag header the first frame's size is at 13 or 14.
    if (version == 2 && f.size() > 16) out.push_back({"id3-frame-size", 13, 3, true});
    if (version >= 3 && f.size() > 20) out.push_back({"id3-frame-size", 14, 4, true});
}

// The first MPEG frame after any ID3v2 tag, and its Xing header's counts.
void Mp3Fields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
    size_t pos = Id3v2Size(f);
    while (pos + 4 <= f.size() && !(f[pos] == 0xFF && (f[pos + 1] & 0xE0) == 0xE0)) ++pos;
    if (pos + 4 > f.size()) return;
    // The first byte, 0xFF, is left alone so that the frame can still be found; the field covers
    // the other three header bytes.
    out.push_back({"mpeg-header", pos + 1, 3, true});
    // The counts' position depends on the MPEG version and channel mode, so the name is searched
    // for instead of computed. The loop's limit of 16 bytes keeps all three fields inside the
    // file.
    const size_t scan = std::min(f.size(), pos + 200);
    for (size_t i = pos; i + 16 <= scan; ++i) {
        if (std::memcmp(&f[i], "Xing", 4) == 0 || std::memcmp(&f[i], "Info", 4) == 0) {
            out.push_back({"xing-flags", i + 4, 4, true});
            out.push_back({"xing-frames", i + 8, 4, true});
            out.push_back({"xing-bytes", i + 12, 4, true});
            break;
        }
    }
}

void AdtsFields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
    size_t pos = Id3v2Size(f);
    // The mask checks the 12 sync bits and the two layer bits, which must be 0, and ignores the
    // version and checksum bits: both F1 and F9 pass as second byte.
    if (pos + 7 > f.size() || f[pos] != 0xFF || (f[pos + 1] & 0xF6) != 0xF0) return;
    out.push_back({"adts-rate-channels", pos + 2, 2, true});
    // The frame length is 13 bits spread over these three bytes, so writing the field also changes
    // the bits around it.
    out.push_back({"adts-frame-length", pos + 3, 3, true});
}

// Boxes whose children begin right after the 8-byte header. The type in the file has no
// terminator, hence memcmp over four bytes. meta and stsd are left out because other data precedes
// their children; Mp4Boxes descends into them with its own offsets.
bool IsContainer(const char* type) {
    for (const char* c : {"moov", "trak", "mdia", "minf", "stbl", "udta", "ilst", "dinf", "edts", "mvex"}) {
        if (std::memcmp(type, c, 4) == 0) return true;
    }
    return false;
}

// Walks sibling boxes between begin and end, and calls itself for the children with the parent's
// end as the limit. The depth limit bounds the recursion; mp4a, under moov, trak, mdia, minf, stbl
// and stsd, is at depth 6 and still reached.
void Mp4Boxes(const std::vector<uint8_t>& f, size_t begin, size_t end, int depth, std::vector<Field>& out) {
    for (size_t pos = begin; pos + 8 <= end && depth < 8;) {
        const uint32_t size = Be32(f, pos);
        // The size counts the 8-byte header. The special values 0 (up to the end) and 1 (a 64-bit
        // size follows) also end the walk of this level.
        if (size < 8 || pos + size > end) return;
        const char* type = reinterpret_cast<const char*>(&f[pos + 4]);
        const std::string name(type, 4);
        out.push_back({"box-size-" + name, pos, 4, true});
        // In stsz a sample size stands between the version word and the count, so the count is at
        // 16; in the tables below it is at 12.
        if (name == "stsz" && size >= 20) out.push_back({"stsz-count", pos + 16, 4, true});
        for (const char* table : {"stco", "stsc", "stts", "co64"}) {
            if (name == table && size >= 16) out.push_back({name + "-count", pos + 12, 4, true});
        }
        if (name == "mdhd" && size >= 24) out.push_back({"mdhd-timescale", pos + 20, 4, true});
        if (name == "mp4a" && size >= 36) out.push_back({"mp4a-channels", pos + 24, 2, true});
        if (name == "data" && size >= 16) out.push_back({"data-type", pos + 8, 4, true});
        if (IsContainer(type)) Mp4Boxes(f, pos + 8, pos + size, depth + 1, out);
        if (name == "meta" && size >= 12) Mp4Boxes(f, pos + 12, pos + size, depth + 1, out);
        if (name == "stsd" && size >= 16) Mp4Boxes(f, pos + 16, pos + size, depth + 1, out);
        pos += size;
    }
}

// A small deterministic generator: the same copies on every run.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. The low bits of
        // such a generator repeat after short periods, so the lowest 8 are dropped.
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    size_t Below(size_t n) { return n == 0 ? 0 : Next() % n; }

private:
    uint32_t state_;
};

void Truncations(const std::vector<uint8_t>& v, std::vector<DamagedFile>& out) {
    const size_t n = v.size();
    for (size_t at : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{10}, size_t{27}, size_t{28}, size_t{58},
                      size_t{100}, size_t{200}, size_t{700}, n / 8, n / 4, n / 2, 3 * n / 4, n - 1}) {
        // Short files skip the cuts they cannot have. Two entries may coincide: 800 bytes give
        // truncate-100 twice, with the same content.
        if (at >= n) continue;
        out.push_back({"truncate-" + std::to_string(at), {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at)}});
    }
}

// Flips in the region where headers and tags live: the start, and the last 128 bytes (ID3v1).
void BitFlips(const std::vector<uint8_t>& v, bool ogg, std::vector<DamagedFile>& out) {
    // Seeding with the size makes the damage depend on the input alone, so a copy can be made
    // again under the same name.
    Lcg rng(static_cast<uint32_t>(v.size()));
    const size_t head = std::min<size_t>(v.size(), 1024);
    for (int k = 0; k < 40; ++k) {
        DamagedFile d{"flip-" + std::to_string(k), v};
        const int flips = 1 + static_cast<int>(rng.Below(3));
        for (int i = 0; i < flips; ++i) {
            // Every fifth copy is hit in the last 128 bytes, the others in the first 1024. In
            // files of 128 bytes or fewer all flips use the head.
            size_t at = k % 5 == 4 && v.size() > 128 ? v.size() - 1 - rng.Below(128) : rng.Below(head);
            d.bytes[at] ^= static_cast<uint8_t>(1u << rng.Below(8));
        }
        out.push_back(std::move(d));
        // the same damage behind valid checksums, which the decoder then has to face
        if (ogg) {
            // d has been moved from, so the damaged bytes are taken from the vector's last
            // element, and copied before the next push can move it.
            DamagedFile c{out.back().name + "-crc", out.back().bytes};
            RefreshOggChecksums(c.bytes);
            out.push_back(std::move(c));
        }
    }
}

void ZeroedRanges(const std::vector<uint8_t>& v, bool ogg, std::vector<DamagedFile>& out) {
    Lcg rng(static_cast<uint32_t>(v.size()) * 7u);
    std::vector<std::pair<size_t, size_t>> ranges = {{0, 4}, {4, 60}, {v.size() / 2, 512}, {v.size() - 128, 128}};
    for (int k = 0; k < 6; ++k) ranges.push_back({rng.Below(v.size()), 16 + rng.Below(1000)});
    for (const auto& [from, length] : ranges) {
        // For files shorter than 128 bytes, v.size() - 128 wraps to a huge number and is skipped
        // here. Ranges that start inside but run over the end are clipped below, while the name
        // keeps the full length.
        if (from >= v.size()) continue;
        DamagedFile d{"zero-" + std::to_string(from) + "-" + std::to_string(length), v};
        std::fill(d.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                  d.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), from + length)), 0);
        // Zeroing bytes 0 to 3 removes the first OggS mark, so for that copy no page is found and
        // no checksum changes.
        if (ogg) RefreshOggChecksums(d.bytes);
        out.push_back(std::move(d));
    }
}

// FLAC: every metadata block's 24-bit length, the STREAMINFO rate and sample count, and the
// VORBIS_COMMENT vendor length, comment count and first comment length.
void FlacFields(const std::vector<uint8_t>& f, std::vector<Field>& out) {
    if (f.size() < 8 || std::memcmp(f.data(), "fLaC", 4) != 0) return;
    for (size_t pos = 4; pos + 4 <= f.size();) {
        const uint8_t type = f[pos] & 0x7F;
        const size_t length = (size_t{f[pos + 1]} << 16) | (size_t{f[pos + 2]} << 8) | f[pos + 3];
        const std::string n = std::to_string(type);
        out.push_back({"flac-block-" + n + "-length", pos + 1, 3, true});
        const size_t body = pos + 4;
        // The 20-bit rate shares its third byte with the channel count, and the 36-bit sample
        // count begins in the low half of byte 13, so these fields also alter their neighbours.
        if (type == 0 && body + 18 <= f.size()) {
            out.push_back({"flac-rate", body + 10, 3, true});
            out.push_back({"flac-samples-high", body + 13, 1, true});
            out.push_back({"flac-samples-low", body + 14, 4, true});
        }
        if (type == 4 && body + 8 <= f.size()) {
            // Lengths inside the comment block are little-endian, unlike the rest of FLAC's
            // metadata.
            out.push_back({"flac-vendor-length", body, 4, false});
            const size_t vendor = f[body] | (f[body + 1] << 8) | (f[body + 2] << 16);
            if (body + 4 + vendor + 8 <= f.size()) {
                out.push_back({"flac-comment-count", body + 4 + vendor, 4, false});
                out.push_back({"flac-comment-length", body + 8 + vendor, 4, false});
            }
        }
        // The top bit marks the last metadata block; audio frames follow it and must not be read
        // as blocks.
        if ((f[pos] & 0x80) != 0) break;
        pos = body + length;
    }
}

void HugeLengths(Format format, const std::vector<uint8_t>& v, std::vector<DamagedFile>& out) {
    for (const Field& field : LengthFields(format, v)) {
        // Shifting a 32-bit value by 32 is undefined, so width 4 has its own constant.
        const uint32_t max = field.width == 4 ? 0xFFFFFFFFu : (1u << (8 * field.width)) - 1;
        const uint32_t old = ReadField(v, field);
        // The edges of the field: for 2 bytes max is 65535, and max / 2 and the next value, 32767
        // and 32768, lie on either side of the sign bit. old + 1 is wrong by just one, and four
        // times the file size points past the end.
        for (uint32_t value : {0u, 1u, max, max / 2, max / 2 + 1, old + 1, static_cast<uint32_t>(v.size()) * 4}) {
            if (value == old) continue;
            DamagedFile d{field.what + "-" + std::to_string(value), v};
            // Values too big for the field are cut to its width, though the name keeps the full
            // number: 12000 in a 1-byte field is stored as 224.
            WriteField(d.bytes, field, value & max);
            if (format == Format::Ogg || format == Format::Opus) RefreshOggChecksums(d.bytes);
            out.push_back(std::move(d));
        }
    }
}

}  // namespace

std::vector<Field> LengthFields(Format format, const std::vector<uint8_t>& file) {
    std::vector<Field> out;
    switch (format) {
        case Format::Ogg: OggFields(file, out); break;
        case Format::Opus: OpusFields(file, out); break;
        case Format::Mp3: Id3Fields(file, out); Mp3Fields(file, out); break;
        case Format::Aac: Id3Fields(file, out); AdtsFields(file, out); break;
        case Format::Mp4: Mp4Boxes(file, 0, file.size(), 0, out); break;
        case Format::Flac: FlacFields(file, out); break;
    }
    return out;
}

void RefreshOggChecksums(std::vector<uint8_t>& file) {
    for (const OggPage& p : OggPages(file)) {
        // The page only points into the vector, so libogg writes the new checksum straight into
        // the file's bytes.
        ogg_page page{&file[p.offset], static_cast<long>(p.headerSize), &file[p.offset + p.headerSize],
                      static_cast<long>(p.bodySize)};
        ogg_page_checksum_set(&page);
    }
}

std::vector<DamagedFile> Damage(Format format, const std::vector<uint8_t>& valid) {
    std::vector<DamagedFile> out;
    // BitFlips needs at least one byte, since it indexes the copy without checking.
    if (valid.empty()) return out;
    const bool ogg = format == Format::Ogg || format == Format::Opus;
    Truncations(valid, out);
    BitFlips(valid, ogg, out);
    ZeroedRanges(valid, ogg, out);
    HugeLengths(format, valid, out);
    return out;
}

}  // namespace adec_robust
