#include "ogg/ogg_comment_packet.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "ogg/vorbis_comments.h"
#include "util/endian.h"

namespace adec::ogg {
namespace {

constexpr std::array<std::string_view, 6> kOwnedKeys{"TITLE", "ARTIST", "ALBUM", "TRACKNUMBER", "DATE", "GENRE"};

struct Comment {
    std::string_view key;
    std::string_view value;  // without a key: the whole "KEY=value" text of a carried comment
};

std::string_view Field(const char* text, size_t size) { return {text, strnlen(text, size)}; }

bool OwnedKey(std::string_view comment) {
    const std::string_view key = CommentKey(comment);
    for (std::string_view owned : kOwnedKeys) {
        if (KeyEquals(key, owned)) return true;
    }
    return false;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    util::PutLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void AppendText(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void AppendComment(std::vector<uint8_t>& out, const Comment& c) {
    const size_t size = c.key.empty() ? c.value.size() : c.key.size() + 1 + c.value.size();
    AppendU32(out, static_cast<uint32_t>(size));
    if (!c.key.empty()) {
        AppendText(out, c.key);
        out.push_back('=');
    }
    AppendText(out, c.value);
}

}  // namespace

std::vector<uint8_t> BuildCommentPacket(const TOggTagLayout& layout, const TMetaData& meta) {
    const std::string track = meta.Track != 0 ? std::to_string(meta.Track) : std::string();
    const std::string year = meta.Year != 0 ? std::to_string(meta.Year) : std::string();  // 0: no year known
    const std::array<Comment, 6> tags{{{"TITLE", Field(meta.Title, sizeof meta.Title)},
                                       {"ARTIST", Field(meta.Artist, sizeof meta.Artist)},
                                       {"ALBUM", Field(meta.Album, sizeof meta.Album)},
                                       {"TRACKNUMBER", track},
                                       {"DATE", year},
                                       {"GENRE", Field(meta.Genre, sizeof meta.Genre)}}};
    std::vector<Comment> comments;
    for (const Comment& tag : tags) {
        if (!tag.value.empty()) comments.push_back(tag);
    }
    for (size_t i = 0; i < layout.comments.size(); ++i) {
        if (!OwnedKey(layout.Comment(i))) comments.push_back({{}, layout.Comment(i)});
    }

    std::vector<uint8_t> out;
    out.reserve(layout.commentPacket.size() + sizeof meta.Title + sizeof meta.Artist + sizeof meta.Album +
                sizeof meta.Genre + kVendorField + 128);
    AppendText(out, {reinterpret_cast<const char*>(layout.signature.data()), layout.signature.size()});
    AppendU32(out, kVendorField);
    out.insert(out.end(), layout.vendor.begin(), layout.vendor.end());
    AppendU32(out, static_cast<uint32_t>(comments.size()));
    for (const Comment& c : comments) AppendComment(out, c);
    out.push_back(layout.framingByte);
    return out;
}

}  // namespace adec::ogg
