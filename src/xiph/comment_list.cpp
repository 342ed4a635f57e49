/*
 * Parses a comment list into offsets and sizes, looks values up by key, and serialises a new list.
 * Parsing copies no text: a cursor alternates between reading a length and skipping that many
 * bytes, and each skipped stretch is recorded as a span. Writing produces the same layout, with
 * every length computed before its text is appended.
 */
#include "xiph/comment_list.h"

#include "util/endian.h"

namespace adec::xiph {
namespace {

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    util::PutLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void AppendText(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Reader over a list; every read is checked against the end of the bytes.
class Cursor {
public:
    Cursor(std::span<const uint8_t> bytes, size_t pos) : bytes_(bytes), pos_(pos) {}
    bool U32(uint32_t& v) {
        // Testing the position first keeps the subtraction from wrapping when the starting offset
        // lies past the end.
        if (pos_ > bytes_.size() || bytes_.size() - pos_ < 4) return false;
        v = util::GetLE32(bytes_.data() + pos_);
        pos_ += 4;
        return true;
    }
    // Relies on the position being within the bytes, which holds after a successful U32; callers
    // must keep that order.
    bool Skip(uint32_t n) {
        if (bytes_.size() - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    size_t pos() const { return pos_; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_;
};

}  // namespace

std::optional<std::string_view> CommentLookup::Find(std::string_view key) const {
    for (std::string_view entry : entries_) {
        // Entries without "=" have no value and are passed over, even if their whole text matches
        // the key.
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        if (KeyEquals(entry.substr(0, eq), key)) return entry.substr(eq + 1);
    }
    return std::nullopt;
}

std::string_view CommentKey(std::string_view comment) { return comment.substr(0, comment.find('=')); }

bool KeyEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only ASCII letters are folded; bytes of multi-byte UTF-8 characters must match exactly.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool ParseCommentList(std::span<const uint8_t> bytes, size_t offset, CommentList& list) {
    // The result is filled in as parsing goes, so after a false return it may hold a partial list
    // and must not be used.
    list = CommentList{};
    Cursor cursor(bytes, offset);
    uint32_t vendorSize = 0;
    if (!cursor.U32(vendorSize) || !cursor.Skip(vendorSize)) return false;
    // The cursor already stands past the text, so its start is found by stepping back over the
    // size.
    list.vendor = {cursor.pos() - vendorSize, vendorSize};
    uint32_t count = 0;
    if (!cursor.U32(count) || count > kMaxVorbisComments) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (!cursor.U32(size) || size > kMaxVorbisCommentBytes || !cursor.Skip(size)) return false;
        list.comments.push_back({cursor.pos() - size, size});
    }
    list.end = cursor.pos();
    return true;
}

void AppendCommentList(std::vector<uint8_t>& out, std::string_view vendor, const std::vector<Comment>& comments) {
    AppendU32(out, static_cast<uint32_t>(vendor.size()));
    AppendText(out, vendor);
    AppendU32(out, static_cast<uint32_t>(comments.size()));
    for (const Comment& c : comments) {
        // The length covers the "=" as well: TITLE with "Song" gives 5 + 1 + 4 = 10.
        const size_t size = c.key.empty() ? c.value.size() : c.key.size() + 1 + c.value.size();
        AppendU32(out, static_cast<uint32_t>(size));
        if (!c.key.empty()) {
            AppendText(out, c.key);
            out.push_back('=');
        }
        AppendText(out, c.value);
    }
}

}  // namespace adec::xiph
