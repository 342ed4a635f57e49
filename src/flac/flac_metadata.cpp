// Metadata of FLAC files and FLAC in Ogg: STREAMINFO, the audio's length and bit rate, and
// the VORBIS_COMMENT block.
#include <algorithm>
#include <string_view>
#include <vector>

#include "flac/flac_blocks.h"
#include "flac/flac_branch.h"
#include "flac/flac_frames.h"
#include "flac/flac_ogg.h"
#include "flac/flac_source.h"
#include "platform/utf.h"
#include "xiph/comment_fields.h"
#include "xiph/comment_list.h"

namespace adec::flac {
namespace {

// The last frame of a stream without a sample count is searched for in this much of the file's end.
size_t LastFrameWindow(const StreamInfo& info) {
    constexpr size_t kMin = 64 * 1024, kMax = 4 * 1024 * 1024;
    const size_t frame = info.maxFrameSize != 0 ? size_t{info.maxFrameSize} : kMax / 4;
    return std::clamp(2 * frame + kMin, kMin, kMax);
}

void FillTags(const FlacLayout& layout, TMetaData* meta) {
    if (layout.commentBlock < 0) return;
    xiph::CommentList list;
    // a list cut short still gives the comments before the cut
    xiph::ParseCommentList(layout.comments, 0, list);
    std::vector<std::string_view> entries;
    entries.reserve(list.comments.size());
    const auto* text = reinterpret_cast<const char*>(layout.comments.data());
    for (const auto& c : list.comments) entries.emplace_back(text + c.offset, c.size);
    xiph::ReadRecordFields(xiph::CommentLookup(std::move(entries)), meta, xiph::FieldKeys{.composer = true});
}

}  // namespace

void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts) {
    if (path == nullptr || meta == nullptr) return;
    meta->CodecType = ADEC_CODEC_FLAC;  // even for a file that cannot be read
    Source src;
    if (!src.Open(path)) return;
    if (src.result == ChainResult::NotFlac) return;
    const FlacLayout& layout = src.layout;
    const StreamInfo& info = layout.info;

    branch::FillPathFields(path, meta, branch::BareName::kWholePath);
    platform::CopyUtf8Field(meta->FormatName, sizeof meta->FormatName, "FLAC");
    meta->FileSize = static_cast<int32_t>(std::min<uint64_t>(layout.fileSize, INT32_MAX));
    meta->Channels = static_cast<uint8_t>(info.channels);
    meta->SampleRate = static_cast<int32_t>(info.sampleRate);
    meta->BitsPerSample = 16;  // what the decodes deliver
    meta->BitrateMode = ADEC_BITRATE_VARIABLE;
    if (facts != nullptr) facts->sourceBitsPerSample = static_cast<int>(info.bitsPerSample);

    uint64_t samples = info.totalSamples;
    if (samples == 0 && src.result == ChainResult::Ok) samples = src.EndOfLastFrame(LastFrameWindow(info));
    if (samples != 0) {
        meta->Duration = static_cast<int32_t>(std::min<uint64_t>(samples / info.sampleRate, INT32_MAX));
        const uint64_t audio = src.AudioBytes();
        const double seconds = static_cast<double>(samples) / info.sampleRate;
        meta->Bitrate = static_cast<int32_t>(std::min(static_cast<double>(audio) * 8 / seconds / 1000, double{INT32_MAX}));
    }
    FillTags(layout, meta);
}

}  // namespace adec::flac
