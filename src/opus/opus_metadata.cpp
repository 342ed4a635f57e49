// Metadata of Ogg Opus files: identification header, length, bit rate and OpusTags. A plain
// file is read from its head and tail (OpusProbe); anything else goes through libopusfile's
// open, whose figures the probe gives where it answers.
#include <climits>

#include "opus/opus_branch.h"
#include "opus/opus_file.h"
#include "opus/opus_probe.h"
#include "opus/opus_tags.h"
#include "platform/utf.h"

namespace adec::opus {
namespace {

int32_t Clamped(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

struct Format {
    int channels;
    int64_t totalSamples;  // of the first link at 48 kHz, 0 when unknown
    int64_t audioBytes;    // its pages after the comment header's
    int64_t fileSize;
};

// The average over the audio pages (their Ogg framing included, the header pages not, so a
// cover picture in the comments does not count as audio), in kbit/s rounded down.
int32_t AverageKbps(const Format& f) {
    if (f.totalSamples <= 0 || f.audioBytes <= 0 || f.audioBytes > INT64_MAX / (8 * kOpusRate)) return 0;
    return Clamped(f.audioBytes * 8 * kOpusRate / f.totalSamples / 1000);
}

void FillFormat(const Format& f, TMetaData* meta) {
    meta->Channels = static_cast<uint8_t>(f.channels);
    meta->SampleRate = kOpusRate;
    meta->BitsPerSample = 16;
    // Opus streams do not state a bit-rate mode; the figure is an average
    meta->BitrateMode = ADEC_BITRATE_UNKNOWN;
    meta->Bitrate = AverageKbps(f);
    meta->Duration = Clamped(f.totalSamples / kOpusRate);
    meta->FileSize = Clamped(f.fileSize);
    platform::CopyUtf8Field(meta->FormatName, sizeof meta->FormatName, "Opus");
}

}  // namespace

void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts*) {
    meta->CodecType = ADEC_CODEC_OPUS;  // set for a file that cannot be read too
    thread_local OpusProbe probe;  // its buffers serve every file the thread reads
    const bool plain = ProbeOpusFile(path, probe);
    if (plain) {
        FillFormat({probe.head.channel_count, probe.totalSamples, probe.audioBytes, probe.fileSize}, meta);
        branch::FillPathFields(path, meta, branch::BareName::kWholePath);
        FillTags(probe.comments, meta);
    }
    probe.ReleaseLargeBuffers();
    if (plain) return;
    OpusFile file;
    if (file.Open(path) != OpusFile::OpenResult::Ok) return;
    FillFormat({file.Channels(), file.TotalSamples(), file.AudioBytes(), file.FileSize()}, meta);
    branch::FillPathFields(path, meta, branch::BareName::kWholePath);
    FillTags(file.Tags(), meta);
}

}  // namespace adec::opus
