// The MP4 driver: the file's AAC track, decoded sample by sample.
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "aac/aac_decode_driver.h"
#include "aac/aac_decoder.h"
#include "aac/aac_frame_sink.h"
#include "aac/aac_stream.h"
#include "aac/mp4_metadata.h"
#include "aac/mp4_reader.h"
#include "platform/error_report.h"
#include "util/file_helpers.h"

namespace adec::aac {
namespace {

using File = std::unique_ptr<FILE, util::FileCloser>;

// The file's AAC track: what a decode and the stream facts both need.
struct Mp4Source {
    File file;
    Mp4Reader reader;
    int track = -1;
    unsigned long rate = 0;
    unsigned channels = 0;
    AscFields asc;
    uint32_t frameLength = 0;
};

// The track with the decoder that a decode runs.
struct Mp4Stream : Mp4Source {
    AacDecoder decoder;
};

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
            platform::ShowErrorBox("Reading from MP4 file failed.\n");
            break;
        }
        const int16_t* samples = decoder.Decode(info, sample.data(), static_cast<unsigned long>(sample.size()));
        if (info.error != 0) {
            platform::ShowErrorBox("Error: %s\n", NeAACDecGetErrorMessage(info.error));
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

// The file's AAC track and its configuration, the decoder not yet set up; false (with the
// message) when there is none.
bool FindMp4Track(const char* path, Mp4Source& s, bool sampleTables = true) {
    s.file.reset(std::fopen(path, "rb"));
    if (!s.file || !s.reader.Open(s.file.get(), sampleTables)) {
        platform::ShowErrorBox("Error opening file: %s\n", path);
        return false;
    }
    s.track = FindAacTrack(s.reader);
    if (s.track < 0) {
        platform::ShowErrorBox("Unable to find correct AAC sound track in the MP4 file.\n");
        return false;
    }
    return true;
}

// What the decoder makes of a configuration; false when it cannot be set up or refuses it.
bool SetUpDecoder(AacDecoder& decoder, std::vector<uint8_t> config, unsigned long& rate, unsigned char& channels) {
    if (decoder.Opened()) decoder.Configure();
    return decoder.Opened() && decoder.InitFromConfig(config, rate, channels);
}

void TakeConfig(Mp4Source& s, unsigned char channels) {
    const std::vector<uint8_t>& config = s.reader.Track(s.track).decoderConfig;
    s.channels = channels;
    ParseAscFields(config, s.asc);
    s.frameLength = OutputFrameLength(s.asc, s.rate);
}

// The file's AAC track opened for decoding; false (with the message) when there is none the
// decoder takes.
bool OpenMp4Stream(const char* path, Mp4Stream& s) {
    if (!FindMp4Track(path, s)) return false;
    unsigned char channels = 0;
    if (!SetUpDecoder(s.decoder, s.reader.Track(s.track).decoderConfig, s.rate, channels)) {
        platform::ShowErrorBox("Error initializing decoder library.\n");
        return false;
    }
    TakeConfig(s, channels);
    return true;
}

// The decoder's answer for one configuration: a pure function of its bytes, kept for the
// process (a library holds a handful of distinct ones), so a record sets no decoder up.
struct SetUpOutcome {
    bool taken = false;
    unsigned long rate = 0;
    unsigned char channels = 0;
};

constexpr size_t kMaxKeptOutcomes = 256;

SetUpOutcome OutcomeOf(const std::vector<uint8_t>& config) {
    static std::mutex mutex;
    static std::map<std::vector<uint8_t>, SetUpOutcome> kept;
    {
        std::lock_guard lock(mutex);
        const auto it = kept.find(config);
        if (it != kept.end()) return it->second;
    }
    SetUpOutcome outcome;
    AacDecoder decoder;
    if (!decoder.Opened()) return outcome;  // out of memory: not an answer to keep
    outcome.taken = SetUpDecoder(decoder, config, outcome.rate, outcome.channels);
    std::lock_guard lock(mutex);
    if (kept.size() < kMaxKeptOutcomes) kept.emplace(config, outcome);
    return outcome;
}

// As OpenMp4Stream for the stream facts alone: the same outcome and messages, no decoder kept.
bool OpenMp4Facts(const char* path, Mp4Source& s) {
    if (!FindMp4Track(path, s, false)) return false;
    const SetUpOutcome outcome = OutcomeOf(s.reader.Track(s.track).decoderConfig);
    if (!outcome.taken) {
        platform::ShowErrorBox("Error initializing decoder library.\n");
        return false;
    }
    s.rate = outcome.rate;
    TakeConfig(s, outcome.channels);
    return true;
}

void DecodeMp4Aac(const char* path, const TAacDecodeRequest& request) {
    Mp4Stream s;
    if (!OpenMp4Stream(path, s)) return;
    AacFrameSink sink(request);
    sink.Reserve(static_cast<int64_t>(uint64_t{s.reader.NumSamples(s.track)} * s.frameLength * s.channels * 2),
                 static_cast<int64_t>(s.reader.FileSize()));
    uint32_t first = 0;
    if (request.stretch && s.frameLength != 0) {
        // Start at the frame that holds the stretch's first sample. The decoder gives no output
        // for its first frame, so the output that follows begins at that frame's start.
        first = static_cast<uint32_t>(uint64_t{s.rate} * static_cast<uint64_t>(request.firstSecond - 1) / s.frameLength);
        sink.SetSkippedFrames(first, s.frameLength);
    }
    SampleLoop(s.reader, s.track, first, s.decoder, sink);
}

void ReadMp4AacFacts(const char* path, TAacFileInfo& info) {
    Mp4Source s;
    if (OpenMp4Facts(path, s)) FillMp4Info(info, path, s.reader, s.track, s.asc, s.rate);
}

}  // namespace adec::aac
