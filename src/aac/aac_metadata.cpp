/*
 * Fills the metadata record in layers. Path fields and the format name go in first, then the
 * stream facts if they gave a duration, or else a raw header probe for paths ending in AAC. The
 * ID3 tags are read last, so what they set replaces the text copied from the stream facts.
 */
#include "aac/aac_metadata.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "aac/aac_decode_driver.h"
#include "aac/aac_file_info.h"
#include "aac/aac_id3.h"
#include "aac/aac_probe.h"
#include "branch/format_branch.h"
#include "platform/utf.h"

namespace adec::aac {
namespace {

constexpr uint8_t kVariableRate = 3;

void CopyText(char* dst, size_t size, const char* src) { platform::CopyUtf8Field(dst, size, std::string_view(src)); }

void CopyFromInfo(const TAacFileInfo& info, TMetaData* meta) {
    meta->Bitrate = info.bitrate / 1000;
    meta->BitrateMode = info.bitrateMode;
    meta->Channels = info.channels;
    meta->SampleRate = info.sampleRate;
    meta->Duration = info.duration;
    meta->BitsPerSample = info.bitsPerSample;
    meta->FileSize = info.fileSize;
    CopyText(meta->Album, sizeof meta->Album, info.album);
    CopyText(meta->Artist, sizeof meta->Artist, info.artist);
    CopyText(meta->Composer, sizeof meta->Composer, info.writer);
    CopyText(meta->Genre, sizeof meta->Genre, info.genre);
    CopyText(meta->Title, sizeof meta->Title, info.title);
    meta->Track = info.track;
    meta->Year = info.year;
}

// Leaves the record as it is when the file does not open or the probe lacks a header type,
// channels, sample rate or bit rate.
void CopyFromProbe(const char* path, TMetaData* meta) {
    TAacHeaderInfo probe;
    if (!ProbeRawAac(path, probe) || !IsValidProbe(probe)) return;
    meta->Bitrate = probe.bitrate / 1000;
    // The probe's code for a variable rate is 2 but the record's is 3; the constant-rate code 1
    // passes through.
    meta->BitrateMode = probe.bitrateType == kRateTypeVbr ? kVariableRate : probe.bitrateType;
    meta->Channels = probe.channels;
    meta->SampleRate = probe.sampleRate;
    meta->Duration = ProbeDuration(probe);
    meta->BitsPerSample = 16;
    // Sizes past INT32_MAX are held there, as a plain cast could turn negative.
    meta->FileSize = static_cast<int32_t>(std::min<int64_t>(probe.fileSize, INT32_MAX));
}

}  // namespace

// No dot is required, so a bare name such as "myaac" matches too.
bool HasAacExtension(const char* path) {
    const size_t n = std::strlen(path);
    if (n < 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        char c = path[n - 3 + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != "AAC"[i]) return false;
    }
    return true;
}

void FillAacMetaData(const char* path, TMetaData* meta) {
    meta->CodecType = ADEC_CODEC_AAC;  // the branch's type, even for a file it cannot read
    TAacFileInfo info;
    // A zero duration selects the fallback below, so the record must start zeroed.
    std::memset(&info, 0, sizeof info);
    ReadAacStreamFacts(path, info);
    branch::FillPathFields(path, meta, branch::BareName::kWholePath);
    CopyText(meta->FormatName, sizeof meta->FormatName, "AAC");
    if (info.duration != 0) {
        CopyFromInfo(info, meta);
    } else if (HasAacExtension(path)) {
        CopyFromProbe(path, meta);
    }
    ReadId3Tags(path, meta);
}

}  // namespace adec::aac
