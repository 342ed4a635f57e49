// Metadata of Ogg Vorbis files: stream header, length and Vorbis comments. A plain file's
// figures come from our own reads of its head and tail (vorbis_headers.h); any other file is
// opened through libvorbisfile, whose figures the plain read matches.
#include <string_view>

#include "ogg/ogg_branch.h"
#include "ogg/vorbis_comments.h"
#include "ogg/vorbis_file.h"
#include "ogg/vorbis_headers.h"
#include "platform/file_reader.h"
#include "platform/utf.h"
#include "xiph/comment_fields.h"

namespace adec::ogg {
namespace {

struct Format {
    int channels;
    long rate;  // 0 when the header's rate is no valid one
    long upper, nominal, lower;
    int64_t totalSamples;
    int64_t fileSize;
};

void FillFormat(const Format& f, TMetaData* meta) {
    meta->Channels = static_cast<uint8_t>(f.channels);
    meta->BitrateMode = f.upper == f.lower ? ADEC_BITRATE_CONSTANT : ADEC_BITRATE_VARIABLE_OGG;
    meta->Bitrate = static_cast<int32_t>(f.nominal > 1000 ? f.nominal / 1000 : f.nominal);
    meta->BitsPerSample = 16;
    platform::CopyUtf8Field(meta->FormatName, sizeof meta->FormatName, "Ogg");
    meta->SampleRate = static_cast<int32_t>(f.rate);
    meta->FileSize = static_cast<int32_t>(f.fileSize > INT32_MAX ? INT32_MAX : f.fileSize);
    if (f.rate > 0) meta->Duration = static_cast<int32_t>(f.totalSamples / f.rate);
}

bool FillPlain(const char* path, TMetaData* meta) {
    platform::FileReader file;
    PlainVorbis plain;
    if (!file.Open(path) || !ReadPlainVorbis(file, plain)) return false;
    FillFormat({plain.channels, static_cast<long>(plain.rate), plain.bitrateUpper, plain.bitrateNominal,
                plain.bitrateLower, plain.totalSamples, plain.fileSize},
               meta);
    branch::FillPathFields(path, meta, branch::BareName::kWholePath);
    std::vector<std::string_view> comments;
    comments.reserve(plain.layout.comments.size());
    for (size_t i = 0; i < plain.layout.comments.size(); ++i) comments.push_back(plain.layout.Comment(i));
    xiph::ReadRecordFields(xiph::CommentLookup(std::move(comments)), meta, xiph::FieldKeys{/*composer=*/true});
    return true;
}

void FillThroughLibvorbisfile(const char* path, TMetaData* meta) {
    VorbisFile vf;
    if (vf.Open(path, false) != VorbisFile::OpenResult::Ok) return;
    if (vorbis_info* info = ov_info(vf.get(), 0)) {
        FillFormat({info->channels, vf.Rate(), info->bitrate_upper, info->bitrate_nominal, info->bitrate_lower,
                    vf.TotalSamples(), vf.FileSize()},
                   meta);
    }
    branch::FillPathFields(path, meta, branch::BareName::kWholePath);
    vorbis_comment* vc = ov_comment(vf.get(), 0);
    if (vc == nullptr || vc->comments <= 0) return;
    xiph::ReadRecordFields(VorbisComments(vc), meta, xiph::FieldKeys{/*composer=*/true});
}

}  // namespace

void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts*) {
    meta->CodecType = ADEC_CODEC_OGG;  // the fallback branch's type, even for a file it cannot read
    if (!FillPlain(path, meta)) FillThroughLibvorbisfile(path, meta);
}

}  // namespace adec::ogg
