// Metadata of Ogg Opus files: identification header, length, bit rate and OpusTags.
#include <climits>

#include "opus/opus_branch.h"
#include "opus/opus_file.h"
#include "opus/opus_tags.h"
#include "platform/utf.h"

namespace adec::opus {
namespace {

int32_t Clamped(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// The average over the audio pages (their Ogg framing included, the header pages not, so a
// cover picture in the comments does not count as audio), in kbit/s rounded down.
int32_t AverageKbps(const OpusFile& file) {
    const int64_t samples = file.TotalSamples();
    const int64_t bytes = file.AudioBytes();
    if (samples <= 0 || bytes <= 0 || bytes > INT64_MAX / (8 * kOpusRate)) return 0;
    return Clamped(bytes * 8 * kOpusRate / samples / 1000);
}

void FillFormat(const OpusFile& file, TMetaData* meta) {
    meta->Channels = static_cast<uint8_t>(file.Channels());
    meta->SampleRate = kOpusRate;
    meta->BitsPerSample = 16;
    // Opus streams do not state a bit-rate mode; the figure is an average
    meta->BitrateMode = ADEC_BITRATE_UNKNOWN;
    meta->Bitrate = AverageKbps(file);
    meta->Duration = Clamped(file.TotalSamples() / kOpusRate);
    meta->FileSize = Clamped(file.FileSize());
    platform::CopyUtf8Field(meta->FormatName, sizeof meta->FormatName, "Opus");
}

}  // namespace

void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts*) {
    meta->CodecType = ADEC_CODEC_OPUS;  // set for a file that cannot be read too
    OpusFile file;
    if (file.Open(path) != OpusFile::OpenResult::Ok) return;
    FillFormat(file, meta);
    branch::FillPathFields(path, meta, branch::BareName::kWholePath);
    FillTags(file.Tags(), meta);
}

}  // namespace adec::opus
