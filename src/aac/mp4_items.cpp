#include "aac/mp4_items.h"

#include <id3v1genres.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "aac/mp4_box_tree.h"
#include "aac/mp4_reader.h"
#include "util/endian.h"
#include "util/text_helpers.h"

namespace adec::aac {

Mp4FileBytes::Mp4FileBytes(const Mp4Reader& reader)
    : reader_(reader), fd_(::fileno(reader.File())), size_(reader.FileSize()) {}

size_t Mp4FileBytes::Read(uint64_t at, uint8_t* out, size_t n) const {
    if (at >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - at));
    if (const uint8_t* p = InMemory(at, n)) {
        std::memcpy(out, p, n);
        return n;
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

const uint8_t* Mp4FileBytes::InMemory(uint64_t at, size_t n) const { return reader_.MoovBytes(at, n); }

namespace {

struct Atom {
    uint64_t offset;
    uint64_t length;
    uint32_t type;
    int parent;  // index of the container; -1 at the top level
};

bool IsContainer(uint32_t type) {
    for (uint32_t c : {FourCc("moov"), FourCc("udta"), FourCc("mdia"), FourCc("meta"), FourCc("ilst"),
                       FourCc("stbl"), FourCc("minf"), FourCc("moof"), FourCc("traf"), FourCc("trak"),
                       FourCc("stsd")}) {
        if (type == c) return true;
    }
    return false;
}

// Up to `width` bytes at `at` as one big-endian number; fewer when the data ends first (so a
// 32-bit read of the last two bytes gives their 16-bit value), 0 past the end.
uint64_t BigEndianPart(const uint8_t* p, size_t n, size_t at, size_t width) {
    if (at >= n) return 0;
    const size_t len = std::min(width, n - at);
    uint64_t v = 0;
    for (size_t i = 0; i < len; ++i) v = (v << 8) | p[at + i];
    return v;
}

// The box tree as TagLib builds it: every top-level box, and the children of each container
// down to the end of the container (a child may reach past it, then the walk goes on where that
// child ends). A header that cannot be read, or a size below 8 or past the end of the file,
// makes the file unreadable.
class AtomTree {
public:
    explicit AtomTree(const Mp4FileBytes& file) : file_(file) {}

    bool Build() {
        uint64_t pos = 0;
        while (pos <= file_.Size() && file_.Size() - pos >= 8) {
            if (!Parse(pos, -1, 0)) return false;
        }
        return true;
    }
    // The first child of `parent` (-1: the top level) of that type; -1 when there is none.
    int Find(int parent, uint32_t type) const {
        for (size_t i = 0; i < atoms_.size(); ++i) {
            if (atoms_[i].parent == parent && atoms_[i].type == type) return static_cast<int>(i);
        }
        return -1;
    }
    const std::vector<Atom>& Atoms() const { return atoms_; }

private:
    bool Parse(uint64_t& pos, int parent, int depth) {
        if (depth > kMaxMp4BoxDepth) return false;
        const uint64_t offset = pos;
        uint8_t h[8];
        if (file_.Read(offset, h, 8) != 8) return false;
        uint64_t length = util::GetBE32(h);
        uint64_t tell = offset + 8;
        if (length == 0) {
            length = file_.Size() - offset;  // the last box, running to the end of the file
        } else if (length == 1) {
            uint8_t wide[8];
            const size_t got = file_.Read(tell, wide, 8);
            tell += got;
            length = BigEndianPart(wide, got, 0, 8);
            if (length > static_cast<uint64_t>(INT64_MAX)) return false;
        }
        if (length < 8 || length > file_.Size() - offset) return false;
        const uint32_t type = util::GetBE32(h + 4);
        // only the first moov's tree is kept: the items are looked for there alone
        int self = kNotKept;
        if ((parent == -1 && type == FourCc("moov") && !moovSeen_) || parent >= 0) {
            moovSeen_ = moovSeen_ || parent == -1;
            self = static_cast<int>(atoms_.size());
            atoms_.push_back({offset, length, type, parent});
        }
        if (++count_ > kMaxMp4BoxCount) return false;
        if (!IsContainer(type)) {
            pos = offset + length;
            return true;
        }
        pos = tell;
        if (type == FourCc("meta")) {
            // A full box (version and flags first) unless a known child's header follows at once.
            uint8_t next[8];
            bool full = true;
            if (file_.Read(tell, next, 8) == 8) {
                const uint32_t child = util::GetBE32(next + 4);
                for (uint32_t name : {FourCc("hdlr"), FourCc("ilst"), FourCc("mhdr"), FourCc("ctry"), FourCc("lang")}) {
                    if (child == name) full = false;
                }
            }
            pos += full ? 4 : 0;
        } else if (type == FourCc("stsd")) {
            pos += 8;
        }
        while (pos < offset + length) {
            if (!Parse(pos, self, depth + 1)) return false;
        }
        return true;
    }

    static constexpr int kNotKept = -2;
    const Mp4FileBytes& file_;
    std::vector<Atom> atoms_;
    uint32_t count_ = 0;
    bool moovSeen_ = false;
};

// The value of an item's first data atom of the given type (any type: -1), as TagLib reads the
// atoms in turn: one shorter than 12 bytes or not named "data" ends the item. A data atom of 12
// to 15 bytes gives everything after its header's place to the item's end.
bool FirstData(const uint8_t* p, size_t n, int64_t type, std::string_view& value) {
    uint64_t pos = 0;
    while (pos < n) {
        const auto length = static_cast<int32_t>(static_cast<uint32_t>(BigEndianPart(p, n, pos, 4)));
        if (length < 12) return false;
        if (n - pos < 8 || std::memcmp(p + pos + 4, "data", 4) != 0) return false;
        const auto flags = static_cast<int32_t>(static_cast<uint32_t>(BigEndianPart(p, n, pos + 8, 4)));
        if (type == -1 || flags == type) {
            const uint64_t at = std::min<uint64_t>(pos + 16, n);
            const uint64_t want = static_cast<uint32_t>(length - 16);
            value = std::string_view(reinterpret_cast<const char*>(p + at), std::min<uint64_t>(want, n - at));
            return true;
        }
        pos += static_cast<uint64_t>(length);
    }
    return false;
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF, no cut sequence.
bool IsStrictUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        size_t len;
        uint32_t cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07;
        } else {
            return false;
        }
        if (s.size() - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// A UTF-8 data value as TagLib's text: empty when it is not strict UTF-8, cut at a NUL.
std::string TextOf(std::string_view v) {
    if (!IsStrictUtf8(v)) return {};
    return std::string(v.substr(0, v.find('\0')));
}

enum Slot { kTitle, kArtist, kAlbum, kWriter, kGenre, kDate, kTrack, kSlots };

}  // namespace

bool ReadMp4ItemsOwn(const Mp4FileBytes& file, TMp4Items& items) {
    AtomTree tree(file);
    if (!tree.Build()) return false;
    const int moov = tree.Find(-1, FourCc("moov"));
    if (moov < 0) return false;
    const int udta = tree.Find(moov, FourCc("udta"));
    const int meta = udta < 0 ? -1 : tree.Find(udta, FourCc("meta"));
    const int ilst = meta < 0 ? -1 : tree.Find(meta, FourCc("ilst"));
    if (ilst < 0) return true;
    bool found[kSlots] = {};
    std::string date;
    std::vector<uint8_t> body;
    for (const Atom& a : tree.Atoms()) {
        if (a.parent != ilst) continue;
        Slot slot;
        int64_t type = 1;  // UTF-8 text
        switch (a.type) {
            case FourCc("\251nam"): slot = kTitle; break;
            case FourCc("\251ART"): slot = kArtist; break;
            case FourCc("\251alb"): slot = kAlbum; break;
            case FourCc("\251wrt"): slot = kWriter; break;
            case FourCc("\251gen"): slot = kGenre; break;
            case FourCc("gnre"): slot = kGenre, type = -1; break;
            case FourCc("\251day"): slot = kDate; break;
            case FourCc("trkn"): slot = kTrack, type = -1; break;
            default: continue;
        }
        if (found[slot]) continue;  // the first item of a name is the one kept
        size_t n = static_cast<size_t>(a.length - 8);
        const uint8_t* p = file.InMemory(a.offset + 8, n);
        if (p == nullptr) {
            body.resize(n);
            n = file.Read(a.offset + 8, body.data(), n);
            p = body.data();
        }
        std::string_view value;
        if (!FirstData(p, n, type, value)) continue;
        const auto* v = reinterpret_cast<const uint8_t*>(value.data());
        if (a.type == FourCc("gnre")) {
            // the ID3v1 genre of the number less one; 0 and below give no item
            const auto number = static_cast<int16_t>(static_cast<uint16_t>(BigEndianPart(v, value.size(), 0, 2)));
            if (number <= 0) continue;
            items.genre = TagLib::ID3v1::genre(number - 1).to8Bit(true);
        } else if (slot == kTrack) {
            items.track = static_cast<uint8_t>(BigEndianPart(v, value.size(), 2, 2) & 0xFF);
        } else {
            std::string text = TextOf(value);
            switch (slot) {
                case kTitle: items.title = std::move(text); break;
                case kArtist: items.artist = std::move(text); break;
                case kAlbum: items.album = std::move(text); break;
                case kWriter: items.writer = std::move(text); break;
                case kGenre: items.genre = std::move(text); break;
                default: date = std::move(text); break;
            }
        }
        found[slot] = true;
    }
    items.year = static_cast<int32_t>(util::LeadingNumber(date));
    return true;
}

}  // namespace adec::aac
