// Metadata of Ogg Vorbis files: stream header, length and Vorbis comments.
#include <cstring>
#include <string_view>

#include "ogg/ogg_branch.h"
#include "ogg/vorbis_comments.h"
#include "ogg/vorbis_file.h"
#include "platform/utf.h"

namespace adec::ogg {
namespace {

void FillFormat(VorbisFile& vf, TMetaData* meta) {
    vorbis_info* info = ov_info(vf.get(), 0);
    if (info == nullptr) return;
    meta->Channels = static_cast<uint8_t>(info->channels);
    meta->BitrateMode = info->bitrate_upper == info->bitrate_lower ? ADEC_BITRATE_CONSTANT : ADEC_BITRATE_VARIABLE_OGG;
    const long nominal = info->bitrate_nominal;
    meta->Bitrate = static_cast<int32_t>(nominal > 1000 ? nominal / 1000 : nominal);
    meta->BitsPerSample = 16;
    platform::CopyUtf8Field(meta->FormatName, sizeof meta->FormatName, "Ogg");
    const long rate = vf.Rate();  // 0 when the header's rate is no valid one
    meta->SampleRate = static_cast<int32_t>(rate);
    meta->FileSize = static_cast<int32_t>(vf.FileSize() > INT32_MAX ? INT32_MAX : vf.FileSize());
    if (rate > 0) meta->Duration = static_cast<int32_t>(vf.TotalSamples() / rate);
}

void FillPath(const char* path, TMetaData* meta) {
    platform::CopyUtf8Field(meta->FilePath, sizeof meta->FilePath, path);
    const char* slash = std::strrchr(path, '/');
    platform::CopyUtf8Field(meta->FileName, sizeof meta->FileName, slash != nullptr ? slash + 1 : path);
}

void FillTags(VorbisFile& vf, TMetaData* meta) {
    vorbis_comment* vc = ov_comment(vf.get(), 0);
    if (vc == nullptr || vc->comments <= 0) return;
    const VorbisComments comments(vc);
    auto text = [&](const char* key, char* field, size_t size) {
        if (auto value = comments.Find(key)) platform::CopyUtf8Field(field, size, *value);
    };
    text("Artist", meta->Artist, sizeof meta->Artist);
    text("Album", meta->Album, sizeof meta->Album);
    text("Title", meta->Title, sizeof meta->Title);
    if (auto value = comments.Find("TrackNumber")) meta->Track = static_cast<uint8_t>(LeadingNumber(*value));
    text("Genre", meta->Genre, sizeof meta->Genre);
    if (auto value = comments.Find("Date")) meta->Year = static_cast<int32_t>(LeadingNumber(*value));
    text("Composer", meta->Composer, sizeof meta->Composer);
}

}  // namespace

void FillMetaData(const char* path, TMetaData* meta) {
    VorbisFile vf;
    if (vf.Open(path, false) != VorbisFile::OpenResult::Ok) return;
    FillFormat(vf, meta);
    FillPath(path, meta);
    FillTags(vf, meta);
}

}  // namespace adec::ogg
