/*
 * Fills a TAacFileInfo from an opened Mp4Reader and from the file's tag items. The number of
 * samples times the frame length gives the length in core samples, which yields both the duration
 * and, where the track states no average, the bit rate. The tag items are read separately by path,
 * and when that fails the text, year and track fields keep what the caller had in them.
 */
#include "aac/mp4_metadata.h"

#include <algorithm>
#include <climits>

#include "aac/mp4_tags.h"
#include "platform/utf.h"

namespace adec::aac {
namespace {

constexpr uint8_t kConstantRate = 1;
constexpr uint8_t kVariableRate = 3;

int32_t ClampToInt32(uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, INT32_MAX)); }

// The ES descriptor's average rate; where a muxer left it 0, the rate of the samples themselves.
uint32_t AverageBitrate(const Mp4Reader& reader, int track, uint64_t durationCoreSamples, uint32_t coreRate) {
    const Mp4Track& t = reader.Track(track);
    if (t.avgBitrate != 0 || durationCoreSamples == 0) return t.avgBitrate;
    const uint64_t bits = reader.TotalSampleBytes(track) * 8;
    // For example 4,000,000 bytes over 11,025,000 samples at 44100 Hz are 32,000,000 bits in 250
    // seconds, so 128000.
    return static_cast<uint32_t>(std::min<uint64_t>(bits * coreRate / durationCoreSamples, UINT32_MAX));
}

void CopyItems(TAacFileInfo& info, const char* path) {
    TMp4Items items;
    if (!ReadMp4Items(path, items)) return;
    platform::CopyUtf8Field(info.title, sizeof info.title, items.title);
    platform::CopyUtf8Field(info.artist, sizeof info.artist, items.artist);
    platform::CopyUtf8Field(info.album, sizeof info.album, items.album);
    platform::CopyUtf8Field(info.writer, sizeof info.writer, items.writer);
    platform::CopyUtf8Field(info.genre, sizeof info.genre, items.genre);
    info.year = items.year;
    info.track = items.track;
}

}  // namespace

void FillMp4Info(TAacFileInfo& info, const char* path, const Mp4Reader& reader, int track, const AscFields& asc,
                 unsigned long outputRate) {
    const Mp4Track& t = reader.Track(track);
    // Duration is the same in core and output terms: SBR doubles frame length and rate alike.
    const uint32_t coreRate = asc.sampleRate != 0 ? asc.sampleRate : static_cast<uint32_t>(outputRate);
    const uint64_t coreSamples = uint64_t{asc.frameLength} * reader.NumSamples(track);
    const uint32_t average = AverageBitrate(reader, track, coreSamples, coreRate);
    info.bitrate = ClampToInt32(average);
    // The rate counts as constant only when the stated maximum equals the average exactly,
    // including an average worked out from the sample sizes.
    info.bitrateMode = t.maxBitrate != average ? kVariableRate : kConstantRate;
    const unsigned configured = ChannelsOfConfig(asc.channelConfig);
    // A configuration that gives no channel count leaves the count of the sample entry to stand.
    info.channels = static_cast<uint8_t>(configured != 0 ? configured : t.entryChannels);
    info.sampleRate = ClampToInt32(outputRate);
    info.bitsPerSample = 16;
    // Whole seconds, rounded down; the test keeps an unknown rate from dividing by zero.
    info.duration = coreRate != 0 ? ClampToInt32(coreSamples / coreRate) : 0;
    info.fileSize = ClampToInt32(reader.FileSize());
    CopyItems(info, path);
}

}  // namespace adec::aac
