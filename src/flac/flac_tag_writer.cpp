#include "flac/flac_tag_writer.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "util/endian.h"

namespace adec::flac {
namespace {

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

bool KeyIs(std::string_view comment, std::string_view key) {
    const std::string_view k = comment.substr(0, comment.find('='));
    if (k.size() != key.size()) return false;
    for (size_t i = 0; i < k.size(); ++i) {
        char c = k[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != key[i]) return false;
    }
    return true;
}

std::string_view Field(const char* text, size_t size) { return {text, strnlen(text, size)}; }

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    util::PutLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void AppendText(std::vector<uint8_t>& out, std::string_view t) { out.insert(out.end(), t.begin(), t.end()); }

void AppendHeader(std::vector<uint8_t>& out, uint8_t type, uint32_t length) {
    out.push_back(type);
    out.push_back(static_cast<uint8_t>(length >> 16));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
}

}  // namespace

std::vector<uint8_t> BuildCommentBody(const CommentList& old, const TMetaData& meta, uint32_t fields) {
    const std::string track = meta.Track != 0 ? std::to_string(meta.Track) : std::string();
    const std::string year = meta.Year != 0 ? std::to_string(meta.Year) : std::string();
    const std::array<std::string_view, 7> values{Field(meta.Title, sizeof meta.Title),
                                                 Field(meta.Artist, sizeof meta.Artist),
                                                 Field(meta.Album, sizeof meta.Album),
                                                 track,
                                                 year,
                                                 Field(meta.Genre, sizeof meta.Genre),
                                                 Field(meta.Composer, sizeof meta.Composer)};
    std::vector<std::string> fresh;
    std::vector<std::string_view> comments;
    fresh.reserve(kKeys.size());
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if ((fields & kKeys[i].field) != 0) {
            if (!values[i].empty()) comments.push_back(fresh.emplace_back(std::string(kKeys[i].key) + "=" + std::string(values[i])));
            continue;
        }
        for (std::string_view c : old.comments) {
            if (KeyIs(c, kKeys[i].key)) comments.push_back(c);
        }
    }
    for (std::string_view c : old.comments) {
        bool owned = false;
        for (const KeyedField& k : kKeys) owned = owned || KeyIs(c, k.key);
        if (!owned) comments.push_back(c);
    }
    std::vector<uint8_t> out;
    size_t bytes = 8 + old.vendor.size();
    for (std::string_view c : comments) bytes += 4 + c.size();
    out.reserve(bytes);
    AppendU32(out, static_cast<uint32_t>(old.vendor.size()));
    AppendText(out, old.vendor);
    AppendU32(out, static_cast<uint32_t>(comments.size()));
    for (std::string_view c : comments) {
        AppendU32(out, static_cast<uint32_t>(c.size()));
        AppendText(out, c);
    }
    return out;
}

std::vector<uint8_t> BuildTaggedFile(std::span<const uint8_t> file, const FlacLayout& layout,
                                     std::span<const uint8_t> commentBody, std::vector<util::InPlacePatch>& patches) {
    patches.clear();
    if (commentBody.size() > kMaxBlockLength || layout.blocks.empty() || layout.audioStart > file.size()) return {};
    const uint64_t chainStart = layout.streamStart + 4;
    const uint64_t oldSpace = layout.audioStart - chainStart;

    // Blocks in their order without padding; where the first padding block stood.
    uint64_t kept = 0;
    size_t paddingSlot = SIZE_MAX;
    for (size_t i = 0; i < layout.blocks.size(); ++i) {
        const BlockRef& b = layout.blocks[i];
        if (b.type == kPadding) {
            if (paddingSlot == SIZE_MAX) paddingSlot = i;
        } else if (static_cast<int>(i) != layout.commentBlock) {
            kept += kBlockHeaderBytes + b.length;
        }
    }
    const uint64_t need = kept + kBlockHeaderBytes + commentBody.size();
    bool withPadding = true;
    uint64_t padding = kNewPadding;
    if (need == oldSpace) {
        withPadding = false;
    } else if (need + kBlockHeaderBytes <= oldSpace && oldSpace - need - kBlockHeaderBytes <= kMaxBlockLength) {
        padding = oldSpace - need - kBlockHeaderBytes;
    }

    std::vector<uint8_t> out;
    const uint64_t newSpace = need + (withPadding ? kBlockHeaderBytes + padding : 0);
    out.reserve(static_cast<size_t>(chainStart + newSpace + (file.size() - layout.audioStart)));
    out.insert(out.end(), file.begin(), file.begin() + static_cast<ptrdiff_t>(chainStart));
    size_t lastHeader = 0;
    auto putComment = [&] {
        lastHeader = out.size();
        AppendHeader(out, kVorbisComment, static_cast<uint32_t>(commentBody.size()));
        out.insert(out.end(), commentBody.begin(), commentBody.end());
    };
    auto putPadding = [&] {
        lastHeader = out.size();
        AppendHeader(out, kPadding, static_cast<uint32_t>(padding));
        out.insert(out.end(), static_cast<size_t>(padding), 0);
    };
    for (size_t i = 0; i < layout.blocks.size(); ++i) {
        const BlockRef& b = layout.blocks[i];
        if (static_cast<int>(i) == layout.commentBlock) {
            putComment();
        } else if (b.type == kPadding) {
            if (i == paddingSlot && withPadding) putPadding();
        } else {
            lastHeader = out.size();
            out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(b.offset), file.begin() + static_cast<ptrdiff_t>(b.End()));
            out[lastHeader] &= 0x7F;
        }
        if (i == 0 && layout.commentBlock < 0) putComment();
    }
    if (withPadding && paddingSlot == SIZE_MAX) putPadding();
    out[lastHeader] |= 0x80;
    out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(layout.audioStart), file.end());

    if (out.size() == file.size()) {
        size_t first = static_cast<size_t>(chainStart), last = static_cast<size_t>(layout.audioStart);
        while (first < last && out[first] == file[first]) ++first;
        while (last > first && out[last - 1] == file[last - 1]) --last;
        if (first < last) patches.push_back({static_cast<int64_t>(first), std::vector<uint8_t>(out.begin() + first, out.begin() + last)});
    }
    return out;
}

}  // namespace adec::flac
