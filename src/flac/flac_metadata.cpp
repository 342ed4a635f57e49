// Metadata of FLAC files and FLAC in Ogg: STREAMINFO, the audio's length and bit rate, and
// the VORBIS_COMMENT block.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "flac/flac_blocks.h"
#include "flac/flac_branch.h"
#include "flac/flac_frames.h"
#include "flac/flac_ogg.h"
#include "flac/flac_source.h"
#include "platform/utf.h"

namespace adec::flac {
namespace {

// The last frame of a stream without a sample count is searched for in this much of the file's end.
size_t LastFrameWindow(const StreamInfo& info) {
    constexpr size_t kMin = 64 * 1024, kMax = 4 * 1024 * 1024;
    const size_t frame = info.maxFrameSize != 0 ? size_t{info.maxFrameSize} : kMax / 4;
    return std::clamp(2 * frame + kMin, kMin, kMax);
}

uint32_t LeadingNumber(std::string_view text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), 0xFFFFFFFFull);
    }
    return static_cast<uint32_t>(value);
}

bool KeyIs(std::string_view comment, std::string_view key) {
    if (comment.size() <= key.size() || comment[key.size()] != '=') return false;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = comment[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != key[i]) return false;
    }
    return true;
}

void FillTags(const FlacLayout& layout, TMetaData* meta) {
    if (layout.commentBlock < 0) return;
    CommentList list;
    ParseCommentBody(layout.comments, list);  // a list cut short still gives the comments before the cut
    auto find = [&](std::string_view key) -> std::optional<std::string_view> {
        for (std::string_view c : list.comments) {
            if (KeyIs(c, key)) return c.substr(key.size() + 1);
        }
        return std::nullopt;
    };
    auto text = [&](std::string_view key, char* field, size_t size) {
        if (auto v = find(key)) platform::CopyUtf8Field(field, size, *v);
    };
    text("TITLE", meta->Title, sizeof meta->Title);
    text("ARTIST", meta->Artist, sizeof meta->Artist);
    text("ALBUM", meta->Album, sizeof meta->Album);
    text("GENRE", meta->Genre, sizeof meta->Genre);
    text("COMPOSER", meta->Composer, sizeof meta->Composer);
    if (auto v = find("TRACKNUMBER")) meta->Track = static_cast<uint8_t>(LeadingNumber(*v));
    if (auto v = find("DATE")) meta->Year = static_cast<int32_t>(LeadingNumber(*v));
}

}  // namespace

void FillMetaData(const char* path, TMetaData* meta, int32_t* sourceBits) {
    if (sourceBits != nullptr) *sourceBits = 0;
    if (path == nullptr || meta == nullptr) return;
    Source src;
    if (!src.Open(path)) return;
    if (src.result == ChainResult::NotFlac) return;
    const FlacLayout& layout = src.layout;
    const StreamInfo& info = layout.info;

    platform::CopyUtf8Field(meta->FilePath, sizeof meta->FilePath, path);
    const char* slash = std::strrchr(path, '/');
    platform::CopyUtf8Field(meta->FileName, sizeof meta->FileName, slash != nullptr ? slash + 1 : path);
    platform::CopyUtf8Field(meta->FormatName, sizeof meta->FormatName, "FLAC");
    meta->FileSize = static_cast<int32_t>(std::min<uint64_t>(layout.fileSize, INT32_MAX));
    meta->Channels = static_cast<uint8_t>(info.channels);
    meta->SampleRate = static_cast<int32_t>(info.sampleRate);
    meta->BitsPerSample = 16;  // what the decodes deliver
    meta->BitrateMode = ADEC_BITRATE_VARIABLE;
    if (sourceBits != nullptr) *sourceBits = static_cast<int32_t>(info.bitsPerSample);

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
