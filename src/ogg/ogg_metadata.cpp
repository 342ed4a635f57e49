// Metadata of Ogg Vorbis files: stream header, length and Vorbis comments.
#include <string_view>

#include "ogg/ogg_branch.h"
#include "ogg/vorbis_comments.h"
#include "ogg/vorbis_file.h"
#include "platform/utf.h"
#include "xiph/comment_fields.h"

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

void FillTags(VorbisFile& vf, TMetaData* meta) {
    vorbis_comment* vc = ov_comment(vf.get(), 0);
    if (vc == nullptr || vc->comments <= 0) return;
    xiph::ReadRecordFields(VorbisComments(vc), meta, xiph::FieldKeys{/*composer=*/true});
}

}  // namespace

void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts*) {
    meta->CodecType = ADEC_CODEC_OGG;  // the fallback branch's type, even for a file it cannot read
    VorbisFile vf;
    if (vf.Open(path, false) != VorbisFile::OpenResult::Ok) return;
    FillFormat(vf, meta);
    branch::FillPathFields(path, meta, branch::BareName::kWholePath);
    FillTags(vf, meta);
}

}  // namespace adec::ogg
