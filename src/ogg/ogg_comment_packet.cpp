#include "ogg/ogg_comment_packet.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "ogg/vorbis_comments.h"
#include "util/endian.h"
#include "util/text_helpers.h"

namespace adec::ogg {
namespace {

struct Comment {
    std::string_view key;
    std::string_view value;  // without a key: the whole "KEY=value" text of a carried comment
};

// The key each record field is written under.
struct KeyedField {
    std::string_view key;
    uint32_t field;
};
constexpr std::array<KeyedField, 7> kKeys{{{"TITLE", ADEC_FIELD_TITLE},
                                           {"ARTIST", ADEC_FIELD_ARTIST},
                                           {"ALBUM", ADEC_FIELD_ALBUM},
                                           {"TRACKNUMBER", ADEC_FIELD_TRACK},
                                           {"DATE", ADEC_FIELD_YEAR},
                                           {"GENRE", ADEC_FIELD_GENRE},
                                           {"COMPOSER", ADEC_FIELD_COMPOSER}}};

// Whether the field is written from the record. An update of every field (UpdateFile) with
// an empty composer keeps the file's COMPOSER: a record read by a release that read no
// composer must not erase it; naming the composer alone in the mask clears it.
bool Writes(uint32_t field, uint32_t fields, std::string_view value) {
    if ((fields & field) == 0) return false;
    const bool everyField = (fields & ADEC_FIELD_ALL) == ADEC_FIELD_ALL;
    return !(field == ADEC_FIELD_COMPOSER && everyField && value.empty());
}

std::string_view Field(const char* text, size_t size) { return {text, strnlen(text, size)}; }

// True when the comment is under the key of one of the record's fields.
bool OwnedKey(std::string_view comment) {
    const std::string_view key = CommentKey(comment);
    for (const KeyedField& owned : kKeys) {
        if (KeyEquals(key, owned.key)) return true;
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

std::vector<uint8_t> BuildCommentPacket(const TOggTagLayout& layout, const TMetaData& meta, uint32_t fields) {
    // a total the old TRACKNUMBER holds ("7/12") stays: the record holds none
    std::string_view oldTrack;
    for (size_t c = 0; c < layout.comments.size() && oldTrack.empty(); ++c) {
        const std::string_view comment = layout.Comment(c);
        if (KeyEquals(CommentKey(comment), "TRACKNUMBER") && comment.size() > 12) oldTrack = comment.substr(12);
    }
    const std::string track = util::TrackTextKeepingTotal(meta.Track, oldTrack);
    const std::string year = meta.Year != 0 ? std::to_string(meta.Year) : std::string();  // 0: no year known
    const std::array<Comment, 7> tags{{{"TITLE", Field(meta.Title, sizeof meta.Title)},
                                       {"ARTIST", Field(meta.Artist, sizeof meta.Artist)},
                                       {"ALBUM", Field(meta.Album, sizeof meta.Album)},
                                       {"TRACKNUMBER", track},
                                       {"DATE", year},
                                       {"GENRE", Field(meta.Genre, sizeof meta.Genre)},
                                       {"COMPOSER", Field(meta.Composer, sizeof meta.Composer)}}};
    // The record's keys lead in their fixed order: a field asked for with its new value, any
    // other with its old comments unchanged. The remaining old comments follow in their order.
    std::vector<Comment> comments;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (Writes(kKeys[i].field, fields, tags[i].value)) {
            if (!tags[i].value.empty()) comments.push_back(tags[i]);
            continue;
        }
        for (size_t c = 0; c < layout.comments.size(); ++c) {
            if (KeyEquals(CommentKey(layout.Comment(c)), kKeys[i].key)) comments.push_back({{}, layout.Comment(c)});
        }
    }
    for (size_t i = 0; i < layout.comments.size(); ++i) {
        if (!OwnedKey(layout.Comment(i))) comments.push_back({{}, layout.Comment(i)});
    }

    if (comments.size() > kMaxVorbisComments) return {};
    std::vector<uint8_t> out;
    out.reserve(layout.commentPacket.size() + sizeof meta.Title + sizeof meta.Artist + sizeof meta.Album +
                sizeof meta.Genre + sizeof meta.Composer + kVendorField + 128);
    AppendText(out, {reinterpret_cast<const char*>(layout.signature.data()), layout.signature.size()});
    AppendU32(out, kVendorField);
    out.insert(out.end(), layout.vendor.begin(), layout.vendor.end());
    AppendU32(out, static_cast<uint32_t>(comments.size()));
    for (const Comment& c : comments) AppendComment(out, c);
    out.push_back(layout.framingByte);
    return out;
}

}  // namespace adec::ogg
