#pragma once
// Vorbis comment lists, the tag format of the Xiph.org codecs (Vorbis, Opus, FLAC): a vendor
// string and "KEY=value" comments, each led by its little-endian 32-bit length. Read with
// bounds, looked up by key without regard to ASCII case, and written back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace adec::xiph {

// Real comment headers hold tens of comments; a crafted one can hold one per four bytes.
inline constexpr size_t kMaxVorbisComments = 65536;
// A cover picture stored as a base64 comment takes a few megabytes.
inline constexpr size_t kMaxVorbisCommentBytes = size_t{64} << 20;

// The text before the first "=", or the whole text when it has none.
std::string_view CommentKey(std::string_view comment);
bool KeyEquals(std::string_view a, std::string_view b);

// A list of comments to look values up in.
class CommentLookup {
public:
    CommentLookup() = default;
    explicit CommentLookup(std::vector<std::string_view> entries) : entries_(std::move(entries)) {}
    // The value of the first comment whose key equals `key` without regard to ASCII case.
    std::optional<std::string_view> Find(std::string_view key) const;
    const std::vector<std::string_view>& All() const { return entries_; }

protected:
    std::vector<std::string_view> entries_;
};

// Where the parts of a comment list lie in the bytes it was read from.
struct CommentList {
    struct Span {
        size_t offset;
        size_t size;
    };
    Span vendor{0, 0};
    std::vector<Span> comments;
    size_t end = 0;  // the offset after the last comment
};

// Reads the list that starts at `offset`. False when it runs past the bytes, or holds more than
// kMaxVorbisComments comments or one longer than kMaxVorbisCommentBytes: a rewrite that kept
// only part of such a list would lose the rest.
bool ParseCommentList(std::span<const uint8_t> bytes, size_t offset, CommentList& list);

// One comment to write: "key=value", or with an empty key the whole text of a kept comment.
struct Comment {
    std::string_view key;
    std::string_view value;
};
// Appends the vendor string, the count and the comments.
void AppendCommentList(std::vector<uint8_t>& out, std::string_view vendor, const std::vector<Comment>& comments);

}  // namespace adec::xiph
