#include "xiph/comment_packet.h"

#include <string_view>

#include "xiph/comment_fields.h"
#include "xiph/comment_list.h"

namespace adec::xiph {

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
    const std::string_view field(reinterpret_cast<const char*>(layout.vendor.data()), layout.vendor.size());
    AppendCommentList(out, codec.vendorField ? field : layout.Text(layout.vendorText), comments.List());
    if (codec.framingByte) out.push_back(layout.framingByte);
    const std::string_view tail = layout.Text(layout.binaryTail);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

}  // namespace adec::xiph
