/*
 * Assembles the replacement comment packet in memory from the old layout and the new record. The
 * parts are appended strictly in packet order, except that a FLAC block header is reserved as
 * zeros and filled in once the list's length is known. An empty result means failure, which
 * callers must check before using it.
 */
#include "xiph/comment_packet.h"

#include <string_view>

#include "xiph/comment_fields.h"
#include "xiph/comment_list.h"

namespace adec::xiph {
namespace {

constexpr size_t kFlacBlockHeader = 4;
constexpr uint8_t kFlacVorbisCommentType = 4;
constexpr size_t kMaxFlacBlockLength = (size_t{1} << 24) - 1;

}  // namespace

std::vector<uint8_t> BuildCommentPacket(const TOggTagLayout& layout, const TMetaData& meta, uint32_t fields) {
    const OggCommentCodec& codec = *layout.codec;
    std::vector<std::string_view> old;
    old.reserve(layout.comments.size());
    for (size_t i = 0; i < layout.comments.size(); ++i) old.push_back(layout.Comment(i));
    const RecordComments comments(old, meta, fields, FieldKeys{codec.composer});
    if (comments.List().size() > kMaxVorbisComments) return {};

    std::vector<uint8_t> out;
    out.reserve(layout.commentPacket.size() + sizeof meta.Title + sizeof meta.Artist + sizeof meta.Album +
                sizeof meta.Genre + sizeof meta.Composer + kVendorField + 128);
    out.insert(out.end(), codec.commentSignature.begin(), codec.commentSignature.end());
    if (codec.flacBlocks) out.insert(out.end(), kFlacBlockHeader, 0);  // filled in below
    // The whole field is taken as the vendor string, including whatever follows the text in it.
    const std::string_view field(reinterpret_cast<const char*>(layout.vendor.data()), layout.vendor.size());
    AppendCommentList(out, codec.vendorField ? field : layout.Text(layout.vendorText), comments.List());
    if (codec.flacBlocks) {
        // type 4, flagged last when no other block follows it; the list is the block's body
        const size_t length = out.size() - kFlacBlockHeader;
        // Checked before the length is split into three big-endian bytes, which would drop higher
        // bits; 300 is stored as 0, 1, 44.
        if (length > kMaxFlacBlockLength) return {};
        // out[0] is the block header only if commentSignature is empty for such a codec; the
        // length above rests on that too.
        out[0] = static_cast<uint8_t>(kFlacVorbisCommentType | (layout.laterPackets.empty() ? 0x80 : 0));
        out[1] = static_cast<uint8_t>(length >> 16);
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
    }
    // The framing byte and the tail come after the length is taken, so neither is counted in a
    // block's size.
    if (codec.framingByte) out.push_back(layout.framingByte);
    const std::string_view tail = layout.Text(layout.binaryTail);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

}  // namespace adec::xiph
