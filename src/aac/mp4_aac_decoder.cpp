// The MP4 driver: the file's AAC track, decoded sample by sample.
#include <cstdio>
#include <memory>

#include "aac/aac_decode_driver.h"
#include "aac/aac_decoder.h"
#include "aac/aac_error_box.h"
#include "aac/aac_frame_sink.h"
#include "aac/aac_stream.h"
#include "aac/mp4_metadata.h"
#include "aac/mp4_reader.h"
#include "util/file_helpers.h"

namespace adec::aac {
namespace {

using File = std::unique_ptr<FILE, util::FileCloser>;

// Output samples per channel of one frame: the core frame length, scaled when SBR
// makes the decoder's output rate differ from the core rate.
uint32_t OutputFrameLength(const AscFields& asc, unsigned long outputRate) {
    if (asc.sampleRate == 0 || outputRate == 0) return asc.frameLength;
    return static_cast<uint32_t>(uint64_t{asc.frameLength} * outputRate / asc.sampleRate);
}

void SampleLoop(Mp4Reader& reader, int track, uint32_t first, AacDecoder& decoder, AacFrameSink& sink) {
    const uint32_t count = reader.NumSamples(track);
    std::vector<uint8_t> sample;
    sample.reserve(kMaxFrameBytes);
    NeAACDecFrameInfo info;
    for (uint32_t i = first; i < count; ++i) {
        if (!reader.ReadSample(track, i, sample, kMaxFrameBytes)) {
            ShowErrorBox("Reading from MP4 file failed.\n");
            break;
        }
        const int16_t* samples = decoder.Decode(info, sample.data(), static_cast<unsigned long>(sample.size()));
        if (info.error != 0) {
            ShowErrorBox("Error: %s\n", NeAACDecGetErrorMessage(info.error));
            break;
        }
        if (samples == nullptr || !sink.Take(info, samples)) break;
    }
}

}  // namespace

int FindAacTrack(const Mp4Reader& reader) {
    for (int i = 0; i < reader.TotalTracks(); ++i) {
        const Mp4Track& t = reader.Track(i);
        if (t.sampleEntry == FourCc("mp4a") && IsAacConfig(t.decoderConfig)) return i;
    }
    return -1;
}

void DecodeMp4Aac(const char* path, const TAacDecodeRequest& request) {
    File file(std::fopen(path, "rb"));
    Mp4Reader reader;
    if (!file || !reader.Open(file.get())) {
        ShowErrorBox("Error opening file: %s\n", path);
        return;
    }
    const int track = FindAacTrack(reader);
    if (track < 0) {
        ShowErrorBox("Unable to find correct AAC sound track in the MP4 file.\n");
        return;
    }
    std::vector<uint8_t> config = reader.Track(track).decoderConfig;
    AacDecoder decoder;
    unsigned long rate = 0;
    unsigned char channels = 0;
    if (decoder.Opened()) decoder.Configure();
    if (!decoder.Opened() || !decoder.InitFromConfig(config, rate, channels)) {
        ShowErrorBox("Error initializing decoder library.\n");
        return;
    }
    AscFields asc;
    ParseAscFields(config, asc);
    const uint32_t frameLength = OutputFrameLength(asc, rate);
    if (request.mode == TAacDecodeRequest::Mode::Metadata) {
        if (request.info != nullptr) FillMp4Info(*request.info, path, reader, track, asc, rate);
        return;
    }
    AacFrameSink sink(request);
    sink.Reserve(static_cast<int64_t>(uint64_t{reader.NumSamples(track)} * frameLength * channels * 2),
                 static_cast<int64_t>(reader.FileSize()));
    uint32_t first = 0;
    if (request.mode == TAacDecodeRequest::Mode::Stretch && frameLength != 0) {
        // Start at the frame that holds the stretch's first sample. The decoder gives no output
        // for its first frame, so the output that follows begins at that frame's start.
        first = static_cast<uint32_t>(uint64_t{rate} * static_cast<uint64_t>(request.firstSecond - 1) / frameLength);
        sink.SetSkippedFrames(first, frameLength);
    }
    SampleLoop(reader, track, first, decoder, sink);
    sink.Finish();
}

}  // namespace adec::aac
