// The FLAC block chain reader and the frame header search, and the rewrite built on them: whatever the input, a file the writer builds reads back with the new
// comments, every other block and the audio unchanged.
#include <cstring>
#include <vector>

#include "adec.h"
#include "flac/flac_blocks.h"
#include "flac/flac_frames.h"
#include "flac/flac_tag_writer.h"
#include "fuzz_input.h"

namespace {

using namespace adec::flac;

// Tags of a length that the input picks, so the new block sometimes fits the old space.
TMetaData RecordFrom(const uint8_t* data, size_t size) {
    TMetaData meta{};
    const size_t length = size > 0 ? data[size - 1] % sizeof meta.Title : 5;
    std::memset(meta.Title, 'T', length);
    std::strcpy(meta.Composer, "Composer");
    meta.Track = 7;
    return meta;
}

std::vector<std::span<const uint8_t>> OtherBlocks(std::span<const uint8_t> file, const FlacLayout& layout) {
    std::vector<std::span<const uint8_t>> out;
    for (const BlockRef& b : layout.blocks) {
        if (b.type != kPadding && b.type != kVorbisComment) out.push_back(file.subspan(b.offset + 1, b.End() - b.offset - 1));
    }
    return out;
}

bool Equal(const std::vector<std::span<const uint8_t>>& a, const std::vector<std::span<const uint8_t>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size() || std::memcmp(a[i].data(), b[i].data(), a[i].size()) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    FlacLayout layout;
    const ChainResult result = ReadChain(file, layout);
    for (const BlockRef& b : layout.blocks) ADEC_FUZZ_CHECK(b.End() <= size);
    ADEC_FUZZ_CHECK(layout.blocks.size() <= kMaxBlocks);
    if (layout.commentBlock >= 0) ADEC_FUZZ_CHECK(layout.comments.size() == layout.blocks[layout.commentBlock].length);
    if (result != ChainResult::Ok) return 0;
    ADEC_FUZZ_CHECK(layout.audioStart <= size);
    const ReadAt read = [file](uint64_t position, uint8_t* dst, size_t n) -> size_t {
        if (n == 0 || position >= file.size()) return 0;
        const size_t k = std::min<uint64_t>(n, file.size() - position);
        std::memcpy(dst, file.data() + position, k);
        return k;
    };
    SamplesToLastFrame(read, layout, 1 << 16);

    const TMetaData meta = RecordFrom(data, size);
    const std::vector<uint8_t> body = CommentBlockBody(layout, meta, ADEC_FIELD_ALL);
    if (body.empty()) return 0;  // a damaged comment list is not rewritten
    std::vector<adec::util::InPlacePatch> patches;
    const std::vector<uint8_t> out = BuildTaggedFile(file, layout, body, patches);
    if (out.empty()) return 0;
    FlacLayout again;
    ADEC_FUZZ_CHECK(ReadChain(out, again) == ChainResult::Ok);
    ADEC_FUZZ_CHECK(again.comments == body);
    ADEC_FUZZ_CHECK(Equal(OtherBlocks(file, layout), OtherBlocks(out, again)));
    ADEC_FUZZ_CHECK(out.size() - again.audioStart == size - layout.audioStart);
    ADEC_FUZZ_CHECK(std::memcmp(out.data() + again.audioStart, data + layout.audioStart, size - layout.audioStart) == 0);
    // when the blocks fit, the audio keeps its offset and the patches rebuild the new file
    if (out.size() == size) {
        std::vector<uint8_t> patched(data, data + size);
        for (const auto& p : patches) std::memcpy(patched.data() + p.offset, p.bytes.data(), p.bytes.size());
        ADEC_FUZZ_CHECK(patched == out);
    }
    return 0;
}
