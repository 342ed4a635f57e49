#include "ogg/vorbis_comments.h"

#include <algorithm>

#include "platform/utf.h"

namespace adec::ogg {

VorbisComments::VorbisComments(const vorbis_comment* vc)
    : VorbisComments(vc != nullptr ? vc->user_comments : nullptr, vc != nullptr ? vc->comment_lengths : nullptr,
                     vc != nullptr ? vc->comments : 0) {}

VorbisComments::VorbisComments(char** comments, const int* lengths, int count) {
    if (comments == nullptr) return;
    count = std::min(count, static_cast<int>(kMaxVorbisComments));
    for (int i = 0; i < count; ++i) {
        if (comments[i] == nullptr) continue;
        const int len = lengths != nullptr ? lengths[i] : 0;
        if (len > 0 && static_cast<size_t>(len) > kMaxVorbisCommentBytes) continue;
        entries_.emplace_back(comments[i], len > 0 ? static_cast<size_t>(len) : 0);
    }
}

void FillRecordTags(const VorbisComments& comments, TMetaData* meta) {
    auto text = [&](const char* key, char* field, size_t size) {
        if (auto value = comments.Find(key)) platform::CopyUtf8Field(field, size, *value);
    };
    text("Artist", meta->Artist, sizeof meta->Artist);
    text("Album", meta->Album, sizeof meta->Album);
    text("Title", meta->Title, sizeof meta->Title);
    if (auto value = comments.Find("TrackNumber")) meta->Track = static_cast<uint8_t>(LeadingNumber(*value));
    text("Genre", meta->Genre, sizeof meta->Genre);
    if (auto value = comments.Find("Date")) meta->Year = static_cast<int32_t>(LeadingNumber(*value));
}

std::optional<std::string_view> VorbisComments::Find(std::string_view key) const {
    for (std::string_view entry : entries_) {
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        if (KeyEquals(entry.substr(0, eq), key)) return entry.substr(eq + 1);
    }
    return std::nullopt;
}

uint32_t LeadingNumber(std::string_view text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
    }
    return static_cast<uint32_t>(value);
}

std::string_view CommentKey(std::string_view comment) { return comment.substr(0, comment.find('=')); }

bool KeyEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace adec::ogg
