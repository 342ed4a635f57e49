/*
 * Builds a FLAC file with updated comments in memory, without writing to disk. The old comments
 * are merged with the record's fields into a block body, which is then placed in the block chain
 * while the audio is copied unchanged. Padding is resized so that the audio keeps its position
 * where possible. The layout must come from the same file bytes, and an empty result means the
 * update is refused.
 */
#include "flac/flac_tag_writer.h"

#include <string_view>

#include "xiph/comment_fields.h"
#include "xiph/comment_list.h"

namespace adec::flac {
namespace {

// Writes the type and a 24-bit big-endian length, so 4096 becomes 00 10 00. The last-block flag is
// left clear.
void AppendHeader(std::vector<uint8_t>& out, uint8_t type, uint32_t length) {
    out.push_back(type);
    out.push_back(static_cast<uint8_t>(length >> 16));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
}

}  // namespace

std::vector<uint8_t> CommentBlockBody(const FlacLayout& layout, const TMetaData& meta, uint32_t fields) {
    xiph::CommentList list;
    std::string_view vendor;
    // These are views into layout.comments, not copies, so the layout must stay unchanged until
    // the body is built.
    std::vector<std::string_view> old;
    if (layout.commentBlock >= 0) {
        if (!xiph::ParseCommentList(layout.comments, 0, list)) return {};  // damaged: not rewritten
        const auto* text = reinterpret_cast<const char*>(layout.comments.data());
        vendor = {text + list.vendor.offset, list.vendor.size};
        old.reserve(list.comments.size());
        for (const auto& c : list.comments) old.emplace_back(text + c.offset, c.size);
    }
    const xiph::RecordComments comments(old, meta, fields, xiph::FieldKeys{.composer = true});
    if (comments.List().size() > xiph::kMaxVorbisComments) return {};
    std::vector<uint8_t> body;
    xiph::AppendCommentList(body, vendor, comments.List());
    return body;
}

std::vector<uint8_t> BuildTaggedFile(std::span<const uint8_t> file, const FlacLayout& layout,
                                     std::span<const uint8_t> commentBody, std::vector<util::InPlacePatch>& patches) {
    patches.clear();
    // A body over the limit would not fit the 24-bit length field.
    if (commentBody.size() > kMaxBlockLength || layout.blocks.empty() || layout.audioStart > file.size()) return {};
    const uint64_t chainStart = layout.streamStart + 4;
    const uint64_t oldSpace = layout.audioStart - chainStart;

    // Blocks in their order without padding; where the first padding block stood.
    uint64_t kept = 0;
    // SIZE_MAX stands for a chain without padding.
    size_t paddingSlot = SIZE_MAX;
    for (size_t i = 0; i < layout.blocks.size(); ++i) {
        const BlockRef& b = layout.blocks[i];
        if (b.type == kPadding) {
            if (paddingSlot == SIZE_MAX) paddingSlot = i;
        } else if (static_cast<int>(i) != layout.commentBlock) {
            // The old comment block is not counted, because the new body replaces it.
            kept += kBlockHeaderBytes + b.length;
        }
    }
    const uint64_t need = kept + kBlockHeaderBytes + commentBody.size();
    bool withPadding = true;
    uint64_t padding = kNewPadding;
    // An exact fit needs no padding. A gap too small for a padding header fails both tests, so the
    // file grows by the default padding.
    if (need == oldSpace) {
        withPadding = false;
    } else if (need + kBlockHeaderBytes <= oldSpace && oldSpace - need - kBlockHeaderBytes <= kMaxBlockLength) {
        // With 1000 bytes of old space and 600 needed, the padding is 396; its 4-byte header fills
        // the rest and the audio stays in place.
        padding = oldSpace - need - kBlockHeaderBytes;
    }

    std::vector<uint8_t> out;
    const uint64_t newSpace = need + (withPadding ? kBlockHeaderBytes + padding : 0);
    out.reserve(static_cast<size_t>(chainStart + newSpace + (file.size() - layout.audioStart)));
    out.insert(out.end(), file.begin(), file.begin() + static_cast<ptrdiff_t>(chainStart));
    size_t lastHeader = 0;
    // Both helpers note where their header starts, so that the last-block flag can be set once the
    // order is final.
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
            // All old padding is merged into the first padding block's place; later padding blocks
            // are dropped.
            if (i == paddingSlot && withPadding) putPadding();
        } else {
            lastHeader = out.size();
            out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(b.offset), file.begin() + static_cast<ptrdiff_t>(b.End()));
            // The old flag is cleared, since this block may no longer be the last.
            out[lastHeader] &= 0x7F;
        }
        // A new comment block goes right after the first block, because STREAMINFO must stay
        // first.
        if (i == 0 && layout.commentBlock < 0) putComment();
    }
    if (withPadding && paddingSlot == SIZE_MAX) putPadding();
    // Exactly one header carries the flag: the last one written, whichever kind it was.
    out[lastHeader] |= 0x80;
    out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(layout.audioStart), file.end());

    // Equal sizes mean the audio has not moved, so changes lie only in the block chain. Trimming
    // the equal bytes at both ends leaves at most one patch.
    if (out.size() == file.size()) {
        size_t first = static_cast<size_t>(chainStart), last = static_cast<size_t>(layout.audioStart);
        while (first < last && out[first] == file[first]) ++first;
        while (last > first && out[last - 1] == file[last - 1]) --last;
        if (first < last) patches.push_back({static_cast<int64_t>(first), std::vector<uint8_t>(out.begin() + first, out.begin() + last)});
    }
    return out;
}

}  // namespace adec::flac
