// The comment writer's walk over the header pages of an Ogg file, and the rewrite built on it,
// for every codec it knows (Vorbis, Opus, FLAC): whatever the input, a file the writer builds
// reads back with the new comments, the later header packets (Vorbis's setup header, FLAC's other
// metadata blocks) and any binary data after the comments kept.
#include <cstring>
#include <string_view>
#include <vector>

#include "adec.h"
#include "fuzz_input.h"
#include "xiph/ogg_comment_writer.h"
#include "xiph/ogg_tag_layout.h"

namespace {

// Tags of a length that the input picks, so the new packet sometimes fits the old page.
TMetaData RecordFrom(const uint8_t* data, size_t size) {
    TMetaData meta{};
    const size_t length = size > 0 ? data[size - 1] % sizeof meta.Title : 5;
    std::memset(meta.Title, 'T', length);
    std::strcpy(meta.Artist, "Artist");
    meta.Year = 2001;
    meta.Track = 7;
    return meta;
}

bool HasComment(const adec::xiph::TOggTagLayout& layout, std::string_view text) {
    for (size_t i = 0; i < layout.comments.size(); ++i) {
        if (layout.Comment(i) == text) return true;
    }
    return false;
}

void Rewrite(std::span<const uint8_t> file, const adec::xiph::OggCommentCodec& codec) {
    const uint8_t* data = file.data();
    const size_t size = file.size();
    adec::xiph::TOggTagLayout layout;
    if (!adec::xiph::ReadOggTagLayout(file, codec, layout)) return;
    ADEC_FUZZ_CHECK(layout.headerEnd <= size && layout.secondPagePos <= layout.headerEnd);
    for (size_t i = 0; i < layout.comments.size(); ++i) {
        ADEC_FUZZ_CHECK(layout.comments[i].offset + layout.comments[i].size <= layout.commentPacket.size());
    }
    const TMetaData meta = RecordFrom(data, size);
    std::vector<uint8_t> out;
    if (!adec::xiph::BuildTaggedOgg(file, layout, meta, out)) return;
    adec::xiph::TOggTagLayout again;
    ADEC_FUZZ_CHECK(adec::xiph::ReadOggTagLayout(out, codec, again));
    ADEC_FUZZ_CHECK(HasComment(again, "ARTIST=Artist") && HasComment(again, "TRACKNUMBER=7"));
    ADEC_FUZZ_CHECK(again.laterPackets == layout.laterPackets);
    ADEC_FUZZ_CHECK(again.Text(again.binaryTail) == layout.Text(layout.binaryTail));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    Rewrite(file, adec::xiph::kVorbisComments);
    Rewrite(file, adec::xiph::kOpusTags);
    Rewrite(file, adec::xiph::kFlacComments);
    return 0;
}
