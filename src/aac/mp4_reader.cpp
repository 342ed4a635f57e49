/*
 * Loads a file's moov box into memory, parses each trak in it into an Mp4Track, and reads single
 * samples from the file by index. Open has to succeed before the other calls mean anything. With
 * sample tables it reads the whole moov; without them SparseMoovRead skips most table entries, so
 * counts and TotalSampleBytes hold but sample sizes and chunk offsets may be zeros, and samples
 * cannot be located. LocateSample keeps a cursor shared by all tracks, so samples read in rising
 * order cost one pass over the tables, while a step back or a change of track starts again.
 */
#include "aac/mp4_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "aac/mp4_box_tree.h"
#include "util/endian.h"

namespace adec::aac {
namespace {

// A moov larger than this is not a music file's.
constexpr uint64_t kMaxMoovBytes = 256u << 20;

// A view that owns nothing: it is valid only while the buffer behind it, usually moov_, is neither
// resized nor freed. From past the end gives an empty view, so callers need no check of their own.
struct Bytes {
    const uint8_t* data;
    size_t size;
    Bytes From(size_t at) const { return at <= size ? Bytes{data + at, size - at} : Bytes{data + size, 0}; }
};

struct Box {
    uint32_t type;
    Bytes body;
};

// The next child box of `area` from `at`; advances `at`. None at the end or on a damaged size.
std::optional<Box> NextBox(Bytes area, size_t& at) {
    // The min keeps the unsigned subtraction from wrapping when `at` lies past the end.
    if (area.size - std::min(at, area.size) < 8) return std::nullopt;
    const uint8_t* p = area.data + at;
    uint64_t size = util::GetBE32(p);
    const uint32_t type = util::GetBE32(p + 4);
    size_t header = 8;
    const size_t left = area.size - at;
    if (size == 1) {
        if (left < 16) return std::nullopt;
        size = util::GetBE64(p + 8);
        header = 16;
    } else if (size == 0) {
        // Size 0 means that the box runs to the end of the area around it.
        size = left;
    }
    // Refusing sizes below the header also guarantees that each call moves `at` by at least 8
    // bytes, so the loops over NextBox end.
    if (size < header || size > left) return std::nullopt;
    at += static_cast<size_t>(size);
    return Box{type, Bytes{p + header, static_cast<size_t>(size) - header}};
}

// Looks at direct children only and returns the first match; a damaged box before it hides the
// rest.
std::optional<Box> FindChild(Bytes area, uint32_t type) {
    size_t at = 0;
    while (auto box = NextBox(area, at)) {
        if (box->type == type) return box;
    }
    return std::nullopt;
}

// MPEG-4 descriptor length: up to four bytes of seven bits each.
bool ReadDescriptorLength(Bytes b, size_t& at, size_t& length) {
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= b.size) return false;
        const uint8_t byte = b.data[at++];
        // The high bit says that another byte follows. The bytes 0x81 0x00 give 1, then 1 * 128 +
        // 0 = 128.
        length = (length << 7) | (byte & 0x7F);
        // `at` is already past the length here, so an accepted length fits in the bytes that
        // remain and callers may slice without a further check.
        if ((byte & 0x80) == 0) return length <= b.size - at;
    }
    return false;
}

// The ES descriptor's decoder configuration: bit rates and the decoder-specific info.
void ParseEsds(Bytes esds, Mp4Track& track) {
    size_t at = 4;  // version and flags
    size_t length = 0;
    if (at >= esds.size || esds.data[at++] != 0x03 || !ReadDescriptorLength(esds, at, length)) return;
    Bytes es{esds.data + at, length};
    size_t e = 3;  // ES_ID and flags
    if (es.size < e) return;
    const uint8_t flags = es.data[2];
    if (flags & 0x80) e += 2;                             // dependsOn_ES_ID
    // A length byte and then that many characters. The optional fields may carry e past the end;
    // the test of e against es.size below catches that before anything is read there.
    if (flags & 0x40) e += 1 + (e < es.size ? es.data[e] : 0);  // URL
    if (flags & 0x20) e += 2;                             // OCR_ES_ID
    // The fixed part of the decoder configuration is 13 bytes: object type, stream type, a
    // three-byte buffer size, then the maximum rate at 5 and the average at 9. Requiring 13 makes
    // both reads below stay inside.
    if (e >= es.size || es.data[e++] != 0x04 || !ReadDescriptorLength(es, e, length) || length < 13) return;
    Bytes config{es.data + e, length};
    track.maxBitrate = util::GetBE32(config.data + 5);
    track.avgBitrate = util::GetBE32(config.data + 9);
    size_t d = 13;
    // Leaving here keeps the bit rates already stored, with decoderConfig empty.
    if (d >= config.size || config.data[d++] != 0x05 || !ReadDescriptorLength(config, d, length)) return;
    track.decoderConfig.assign(config.data + d, config.data + d + length);
}

void ParseAudioEntry(Bytes entry, Mp4Track& track) {
    if (entry.size < 28) return;
    const uint16_t version = util::GetBE16(entry.data + 8);
    track.entryChannels = util::GetBE16(entry.data + 16);
    // The rate is 16.16 fixed point: 0xAC440000 shifted right by 16 is 44100.
    track.entrySampleRate = util::GetBE32(entry.data + 24) >> 16;
    // QuickTime's sound entries of version 1 and 2 put 16 or 36 more bytes between the fixed
    // fields and the child boxes.
    const size_t children = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    Bytes rest = entry.From(children);
    auto esds = FindChild(rest, FourCc("esds"));
    if (!esds) {
        // QuickTime files may wrap the esds in a wave box, so that is searched only when there is
        // no direct child.
        if (auto wave = FindChild(rest, FourCc("wave"))) esds = FindChild(wave->body, FourCc("esds"));
    }
    if (esds) ParseEsds(esds->body, track);
}

// Takes the first sample entry alone; a track with several descriptions is judged by that one.
void ParseStsd(Bytes b, Mp4Track& track) {
    if (b.size < 8 || util::GetBE32(b.data + 4) == 0) return;
    size_t at = 8;
    auto entry = NextBox(b, at);
    if (!entry) return;
    track.sampleEntry = entry->type;
    if (entry->type == FourCc("mp4a")) ParseAudioEntry(entry->body, track);
}

// A full box's table: its entry count, checked against the room the entries take.
std::optional<uint32_t> TableCount(Bytes b, size_t headerBytes, size_t entryBytes) {
    if (b.size < headerBytes) return std::nullopt;
    // The count is the last four bytes of the header, whichever table it is.
    const uint32_t count = util::GetBE32(b.data + headerBytes - 4);
    // Dividing the room, not multiplying the count, cannot overflow. A body of 32 bytes with an
    // 8-byte header and 12-byte entries has room for 2, so a count of 3 is refused before anything
    // is allocated for it.
    if (count > (b.size - headerBytes) / entryBytes) return std::nullopt;
    return count;
}

bool ParseStsz(Bytes b, Mp4Track& track) {
    if (b.size < 12) return false;
    track.constantSampleSize = util::GetBE32(b.data + 4);
    track.stszCount = util::GetBE32(b.data + 8);
    // With one size for all samples there is no list to parse, and sampleSizes stays empty;
    // NumSamples then relies on stszCount.
    if (track.constantSampleSize != 0) return true;
    auto count = TableCount(b, 12, 4);
    if (!count) return false;
    // Holds a memory address until Open turns it into a file offset, which works because the moov
    // buffer is not resized between the two.
    track.sampleSizesAt = reinterpret_cast<uintptr_t>(b.data + 12);  // made a file offset by Open
    track.sampleSizes.resize(*count);
    // After a sparse read these may be zeros, since the entries were not loaded, but the vector
    // still has the right length for NumSamples.
    for (uint32_t i = 0; i < *count; ++i) track.sampleSizes[i] = util::GetBE32(b.data + 12 + 4 * size_t{i});
    return true;
}

bool ParseStsc(Bytes b, Mp4Track& track) {
    auto count = TableCount(b, 8, 12);
    if (!count) return false;
    track.chunkRuns.resize(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        const uint8_t* p = b.data + 8 + 12 * size_t{i};
        track.chunkRuns[i] = {util::GetBE32(p), util::GetBE32(p + 4)};
    }
    return true;
}

bool ParseChunkOffsets(Bytes b, Mp4Track& track, bool wide) {
    auto count = TableCount(b, 8, wide ? 8 : 4);
    if (!count) return false;
    track.chunkOffsets.resize(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        const uint8_t* p = b.data + 8 + (wide ? 8 : 4) * size_t{i};
        track.chunkOffsets[i] = wide ? util::GetBE64(p) : util::GetBE32(p);
    }
    return true;
}

// Adds up the sample counts and ignores the durations beside them. The sum is 64 bits wide because
// many 32-bit counts may pass 2^32.
bool ParseStts(Bytes b, Mp4Track& track) {
    auto count = TableCount(b, 8, 8);
    if (!count) return false;
    track.hasStts = true;
    for (uint32_t i = 0; i < *count; ++i) track.sttsTotal += util::GetBE32(b.data + 8 + 8 * size_t{i});
    return true;
}

bool ParseStbl(Bytes stbl, Mp4Track& track) {
    bool ok = true;
    size_t at = 0;
    while (auto box = NextBox(stbl, at)) {
        switch (box->type) {
            case FourCc("stsd"): ParseStsd(box->body, track); break;
            // Once one table fails, the later ones are skipped, but stsd is parsed regardless, so
            // the track still shows its format.
            case FourCc("stsz"): ok = ok && ParseStsz(box->body, track); break;
            case FourCc("stsc"): ok = ok && ParseStsc(box->body, track); break;
            case FourCc("stco"): ok = ok && ParseChunkOffsets(box->body, track, false); break;
            case FourCc("co64"): ok = ok && ParseChunkOffsets(box->body, track, true); break;
            case FourCc("stts"): ok = ok && ParseStts(box->body, track); break;
            default: break;
        }
    }
    return ok;
}

// A track whose tables are damaged is kept, with no samples, so track numbering stays.
Mp4Track ParseTrak(Bytes trak) {
    Mp4Track track;
    auto mdia = FindChild(trak, FourCc("mdia"));
    if (!mdia) return track;
    if (auto mdhd = FindChild(mdia->body, FourCc("mdhd")); mdhd && mdhd->body.size >= 24) {
        const bool v1 = mdhd->body.data[0] == 1;
        // Version 1 stores its two times in 64 bits, which moves the timescale from byte 12 to
        // byte 20 and needs a body of at least 32 bytes.
        if (!v1 || mdhd->body.size >= 32) track.timescale = util::GetBE32(mdhd->body.data + (v1 ? 20 : 12));
    }
    if (auto hdlr = FindChild(mdia->body, FourCc("hdlr")); hdlr && hdlr->body.size >= 12) {
        track.handler = util::GetBE32(hdlr->body.data + 8);
    }
    auto minf = FindChild(mdia->body, FourCc("minf"));
    auto stbl = minf ? FindChild(minf->body, FourCc("stbl")) : std::nullopt;
    if (!stbl || !ParseStbl(stbl->body, track)) {
        // Both are reset because NumSamples uses stszCount for a constant size and the vector
        // otherwise; either way it now gives 0.
        track.stszCount = 0;
        track.sampleSizes.clear();
    }
    return track;
}

// Moves the position of the shared stream, and counts a short read as failure.
bool ReadAt(FILE* f, uint64_t offset, void* dst, size_t n) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(dst, 1, n, f) == n;
}

// Finds the top-level moov box: its body's offset and size.
template <class ReadFn>
bool FindMoov(ReadFn&& read, uint64_t fileSize, uint64_t& bodyAt, uint64_t& bodySize, uint8_t (&boxHeader)[16]) {
    uint64_t at = 0;
    // at never passes fileSize, because each size is checked against the rest of the file before
    // it is added, so the subtraction cannot wrap.
    while (fileSize - at >= 8) {
        uint8_t h[16] = {};
        if (!read(at, h, 8)) return false;
        uint64_t size = util::GetBE32(h);
        uint64_t header = 8;
        if (size == 1) {
            if (fileSize - at < 16 || !read(at + 8, h + 8, 8)) return false;
            size = util::GetBE64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < header || size > fileSize - at) return false;
        if (util::GetBE32(h + 4) == FourCc("moov")) {
            // Kept so that MoovBytes can also serve the box header; for an 8-byte header the last
            // 8 bytes are zero unless a 64-bit size was read.
            std::memcpy(boxHeader, h, sizeof boxHeader);
            bodyAt = at + header;
            bodySize = size - header;
            return true;
        }
        at += size;
    }
    return false;
}

// Reads n bytes at `at` with no buffering of its own (the stretches asked for are already
// large); the count read.
size_t PreadAll(int fd, uint64_t at, uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        // A positioned read leaves the stream's own position alone. An interrupted call is
        // repeated; end of file or an error ends the loop with a short count.
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// The tables whose entries may be skipped. stts is not among them, because its entries are summed
// during the parse and bound NumSamples.
bool IsSampleTable(uint32_t type) {
    return type == FourCc("stsz") || type == FourCc("stsc") || type == FourCc("stco") || type == FourCc("co64");
}

bool HoldsSampleTables(uint32_t type) {
    return type == FourCc("trak") || type == FourCc("mdia") || type == FourCc("minf") || type == FourCc("stbl");
}

// Reads the moov body into `moov` (sized and zeroed) but for the entries of its sample tables,
// going forward through the file in stretches of at least kStretch bytes; notes what it read
// (a damaged size ends the walk as it ends the parse, and what lies beyond is not read).
class SparseMoovRead {
public:
    static constexpr uint64_t kStretch = 4096;
    SparseMoovRead(FILE* f, uint64_t bodyAt, std::vector<uint8_t>& moov, const std::vector<uint8_t>& head)
        : f_(f), bodyAt_(bodyAt), moov_(moov), head_(head) {}

    // The stretches read, in order and apart from each other.
    bool Run(std::vector<std::pair<uint64_t, uint64_t>>& read) {
        Walk(0, moov_.size(), 0);
        read = std::move(read_);
        return ok_;
    }

private:
    // Makes moov_[lo, hi) read.
    void Need(uint64_t lo, uint64_t hi) {
        if (!ok_ || hi <= lo) return;
        // One current stretch is enough to remember, since Walk asks in forward order.
        if (lo >= segAt_ && hi <= segEnd_) return;
        // A request that begins inside the stretch or at its end carries on from that end, so no
        // byte is read twice. With [0, 4096) read, asking for [4090, 4106) reads 4096 to 8192, and
        // the two join into one stretch.
        const uint64_t from = lo >= segAt_ && lo <= segEnd_ ? segEnd_ : lo;
        const uint64_t to = std::min<uint64_t>(moov_.size(), std::max(hi, from + kStretch));
        // what the file's head already holds is copied, the rest read
        uint64_t at = from;
        if (bodyAt_ + at < head_.size()) {
            const uint64_t n = std::min<uint64_t>(to, head_.size() - bodyAt_) - at;
            std::memcpy(moov_.data() + at, head_.data() + bodyAt_ + at, static_cast<size_t>(n));
            at += n;
        }
        if (at < to && PreadAll(::fileno(f_), bodyAt_ + at, moov_.data() + at, static_cast<size_t>(to - at)) != to - at) {
            ok_ = false;
            return;
        }
        // On the very first request `from` and segEnd_ can both be 0, so the empty list is what
        // shows that a stretch must be opened.
        if (from != segEnd_ || read_.empty()) {
            segAt_ = from;
            read_.emplace_back(from, to);
        }
        segEnd_ = to;
        read_.back().second = to;
    }
    void Walk(uint64_t at, uint64_t end, int depth) {
        while (ok_ && end - at >= 8) {
            // Sixteen bytes cover the longer header form with its 64-bit size, cut short where the
            // area ends.
            Need(at, std::min(end, at + 16));
            if (!ok_) return;
            const uint8_t* p = moov_.data() + at;
            // The size rules have to match those of NextBox; otherwise the parse could step to
            // boxes that this walk never loaded.
            uint64_t size = util::GetBE32(p);
            uint64_t header = 8;
            if (size == 1) {
                if (end - at < 16) return;
                size = util::GetBE64(p + 8);
                header = 16;
            } else if (size == 0) {
                size = end - at;
            }
            if (size < header || size > end - at) return;
            const uint32_t type = util::GetBE32(p + 4);
            // The depth limit bounds the recursion on nested containers; a container below it is
            // simply read whole.
            if (HoldsSampleTables(type) && depth < 8) {
                Walk(at + header, at + size, depth + 1);
            } else if (IsSampleTable(type) && size - header > 16) {
                // The 16 bytes after the box header take in the counts of every table here: the
                // stsz header is 12 bytes, the others 8. Smaller bodies go to the branch that
                // reads the box whole.
                Need(at, at + header + 16);  // version, flags and counts
            } else {
                Need(at, at + size);
            }
            at += size;
        }
    }

    FILE* f_;
    uint64_t bodyAt_;
    std::vector<uint8_t>& moov_;
    const std::vector<uint8_t>& head_;
    uint64_t segAt_ = 0, segEnd_ = 0;
    bool ok_ = true;
    std::vector<std::pair<uint64_t, uint64_t>> read_;
};

}  // namespace

// Tries the file's head, then the moov box header, then the moov body. A range that straddles two
// of these gives null, even if each part is in memory.
const uint8_t* Mp4Reader::MoovBytes(uint64_t at, size_t n) const {
    if (at <= head_.size() && head_.size() - at >= n) return head_.data() + at;
    if (at < moovAt_ && moovAt_ - at >= n && moovAt_ - at <= moovHeaderBytes_) {
        // With an 8-byte header and `at` 4 bytes before the body, the index is 8 - 4 = 4, the box
        // type.
        return moovHeader_ + (moovHeaderBytes_ - (moovAt_ - at));  // inside the box header
    }
    if (at < moovAt_ || at - moovAt_ > moov_.size() || moov_.size() - (at - moovAt_) < n) return nullptr;
    const uint64_t lo = at - moovAt_, hi = lo + n;
    if (!sampleTables_) {
        // only inside one stretch that was read
        const auto after = std::upper_bound(read_.begin(), read_.end(), lo, [](uint64_t v, const Range& r) { return v < r.at; });
        // upper_bound finds the first stretch that starts after lo, so the one before it is the
        // only candidate. Without this test, zeros that were never read would pass for file
        // contents.
        if (after == read_.begin() || std::prev(after)->end < hi) return nullptr;
    }
    return moov_.data() + lo;
}

bool Mp4Reader::Open(FILE* file, bool sampleTables) {
    file_ = file;
    tracks_.clear();
    moov_.clear();
    head_.clear();
    read_.clear();
    moovAt_ = 0;
    sampleTables_ = sampleTables;
    cursor_ = Cursor{};
    struct stat st {};
    if (file == nullptr || ::fstat(::fileno(file), &st) != 0 || st.st_size < 0) return false;
    fileSize_ = static_cast<uint64_t>(st.st_size);
    uint64_t bodyAt = 0, bodySize = 0;
    // the file's first bytes, where the top-level boxes before moov (or moov itself) begin
    head_.resize(static_cast<size_t>(std::min<uint64_t>(kHeadBytes, fileSize_)));
    if (!ReadAt(file, 0, head_.data(), head_.size())) return false;
    const auto read = [&](uint64_t at, uint8_t* dst, size_t n) {
        if (at <= head_.size() && head_.size() - at >= n) {
            std::memcpy(dst, head_.data() + at, n);
            return true;
        }
        return ReadAt(file, at, dst, n);
    };
    if (!FindMoov(read, fileSize_, bodyAt, bodySize, moovHeader_) || bodySize > kMaxMoovBytes) return false;

    std::vector<uint8_t>& moov = moov_;
    // Sized once, here: the resize zeroes the bytes that a sparse read leaves out, and the parse
    // below holds pointers into the buffer.
    moov.resize(static_cast<size_t>(bodySize));
    if (sampleTables) {
        if (!ReadAt(file, bodyAt, moov.data(), moov.size())) {
            moov.clear();
            return false;
        }
    } else {
        std::vector<std::pair<uint64_t, uint64_t>> read;
        if (!SparseMoovRead(file, bodyAt, moov, head_).Run(read)) {
            moov.clear();
            return false;
        }
        for (const auto& [lo, hi] : read) read_.push_back({lo, hi});
    }
    moovAt_ = bodyAt;
    // A size field of 1 marks the 64-bit form of the header. This and moovAt_ must be set before
    // the limits check, as MoovBytes depends on both.
    moovHeaderBytes_ = moovHeader_[0] == 0 && moovHeader_[1] == 0 && moovHeader_[2] == 0 && moovHeader_[3] == 1 ? 16 : 8;
    // bounds the tree before anything else walks it (the walk takes the moov box from memory)
    if (!Mp4BoxTreeWithinLimits(*this)) return false;
    Bytes area{moov.data(), moov.size()};
    size_t at = 0;
    while (auto box = NextBox(area, at)) {
        if (box->type == FourCc("trak")) tracks_.push_back(ParseTrak(box->body));
    }
    for (Mp4Track& t : tracks_) {
        // Address less buffer start is the index in the moov body. With the body at file offset
        // 1000 and the entries 500 bytes in, the result is 1500.
        if (t.sampleSizesAt != 0) t.sampleSizesAt = t.sampleSizesAt - reinterpret_cast<uintptr_t>(moov.data()) + bodyAt;
    }
    return true;
}

// The track index is not checked here or in Track; callers must pass one below TotalTracks().
uint32_t Mp4Reader::NumSamples(int track) const {
    const Mp4Track& t = Track(track);
    uint64_t n = t.constantSampleSize != 0 ? t.stszCount : t.sampleSizes.size();
    if (t.hasStts) n = std::min(n, t.sttsTotal);
    // Every sample takes at least one byte of the file.
    return static_cast<uint32_t>(std::min(n, fileSize_));
}

uint32_t Mp4Reader::SampleSize(int track, uint32_t i) const {
    const Mp4Track& t = Track(track);
    if (i >= NumSamples(track)) return 0;
    return t.constantSampleSize != 0 ? t.constantSampleSize : t.sampleSizes[i];
}

uint64_t Mp4Reader::TotalSampleBytes(int track) const {
    const Mp4Track& t = Track(track);
    const uint32_t n = NumSamples(track);
    if (t.constantSampleSize != 0) return uint64_t{n} * t.constantSampleSize;
    uint64_t total = 0;
    if (!sampleTables_) {
        // the entries were left unread: read them now, in one piece
        std::vector<uint8_t> entries(size_t{n} * 4);
        // n is at most the number of entries that fitted the box, which bounds the buffer. A
        // failed read gives 0, as if the sizes were unknown.
        if (!ReadAt(file_, t.sampleSizesAt, entries.data(), entries.size())) return 0;
        for (uint32_t i = 0; i < n; ++i) total += util::GetBE32(entries.data() + 4 * size_t{i});
        return total;
    }
    for (uint32_t i = 0; i < n; ++i) total += t.sampleSizes[i];
    return total;
}

bool Mp4Reader::LocateSample(int track, uint32_t i, uint64_t& offset) {
    const Mp4Track& t = Track(track);
    if (t.chunkRuns.empty() || t.chunkOffsets.empty() || i >= NumSamples(track)) return false;
    // The cursor only moves forward, so another track or an earlier sample starts it again from
    // sample 0.
    if (cursor_.track != track || cursor_.sample > i) {
        cursor_ = Cursor{};
        cursor_.track = track;
        if (t.chunkRuns[0].firstChunk != 1) return false;
        cursor_.offset = t.chunkOffsets[0];
    }
    while (cursor_.sample < i) {
        const Mp4ChunkRun& run = t.chunkRuns[cursor_.run];
        const uint64_t size = SampleSize(track, cursor_.sample);
        ++cursor_.sample;
        // Samples lie back to back inside a chunk, so the next one starts where this one ends;
        // only a new chunk takes its offset from the table.
        if (++cursor_.indexInChunk < run.samplesPerChunk) {
            cursor_.offset += size;
            continue;
        }
        cursor_.indexInChunk = 0;
        if (++cursor_.chunk >= t.chunkOffsets.size()) return false;
        // The next run starts at its first chunk (1-based); runs must go forward.
        while (cursor_.run + 1 < t.chunkRuns.size() && t.chunkRuns[cursor_.run + 1].firstChunk <= cursor_.chunk + 1) {
            if (t.chunkRuns[cursor_.run + 1].firstChunk <= t.chunkRuns[cursor_.run].firstChunk) return false;
            ++cursor_.run;
        }
        cursor_.offset = t.chunkOffsets[cursor_.chunk];
    }
    if (t.chunkRuns[cursor_.run].samplesPerChunk == 0) return false;
    offset = cursor_.offset;
    return true;
}

bool Mp4Reader::ReadSample(int track, uint32_t i, std::vector<uint8_t>& out, uint32_t maxBytes) {
    if (track < 0 || track >= TotalTracks()) return false;
    // SampleSize gives 0 for an index outside the table, so the test below covers that case
    // together with empty samples.
    const uint32_t size = SampleSize(track, i);
    uint64_t offset = 0;
    if (size == 0 || size > maxBytes || !LocateSample(track, i, offset)) return false;
    // Subtracting after the first comparison avoids the overflow that offset + size could have
    // with a damaged 64-bit offset.
    if (offset > fileSize_ || size > fileSize_ - offset) return false;
    // Until this point `out` is untouched; if the read itself fails, it is already resized and its
    // contents mean nothing.
    out.resize(size);
    return ReadAt(file_, offset, out.data(), size);
}

}  // namespace adec::aac
