// The MP3 branch of the decoder facade. Every operation uses one stream once.
#include "mp3/mp3_branch.h"

#include <algorithm>
#include <memory>

#include "mp3/mp3_decoder.h"
#include "mp3/mp3_stream.h"
#include "mp3/mp3_tags.h"
#include "platform/utf.h"

namespace adec::mp3 {
namespace {

using branch::DecodeResult;
using branch::DecodeStatus;

constexpr int32_t kInt32Max = 0x7FFFFFFF;

// The stream is large (frame buffer, decoder state): it lives on the heap.
std::unique_ptr<TMp3Stream> NewStream() { return std::make_unique<TMp3Stream>(); }

// False when the decoder module is missing or the file holds no MPEG audio.
bool FillFormat(const char* path, TMetaData* meta, branch::StreamFacts* facts) {
    auto stream = NewStream();
    if (!stream->BindDecoder() || stream->OpenStream(path) != kOk) return false;
    meta->BitsPerSample = stream->BitsPerSample();
    meta->SampleRate = stream->SampleRate();
    meta->FileSize = static_cast<int32_t>(stream->FileSize() > kInt32Max ? kInt32Max : stream->FileSize());
    meta->Duration = stream->Duration();
    meta->Bitrate = stream->Bitrate();
    meta->Channels = static_cast<uint8_t>(stream->Channels());
    meta->CodecType = static_cast<uint8_t>(stream->VersionNumber());
    platform::CopyUtf8Field(meta->FormatName, sizeof meta->FormatName, stream->VersionText());
    meta->BitrateMode = stream->IsVbr() ? ADEC_BITRATE_VARIABLE : ADEC_BITRATE_CONSTANT;
    if (facts != nullptr) facts->durationEstimated = stream->DurationEstimated();
    return true;
}

DecodeStatus StatusOf(int streamResult) {
    switch (streamResult) {
        case kOk: return DecodeStatus::kOk;
        case kNoDecoder: return DecodeStatus::kNoDecoder;
        case kNoFrame: return DecodeStatus::kNoAudio;
        default: return DecodeStatus::kCannotOpen;
    }
}

}  // namespace

const branch::FormatBranch& Mp3Branch() {
    static const branch::FunctionBranch<FillMetaData, UpdateTag, Decode> branch;
    return branch;
}

void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts* facts) {
    if (path == nullptr || meta == nullptr || !FillFormat(path, meta, facts)) return;
    branch::FillPathFields(path, meta, branch::BareName::kEmpty);
    ReadTags(path, meta);
}

bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) { return WriteTags(path, meta, fields); }

// The whole stream, or (a stretch of `lengthSeconds` above 0) that many seconds from second
// `firstSecond` on, placed by the stream's seek; any other stretch runs from there to the end.
DecodeResult Decode(const char* path, const branch::DecodeRequest& request) {
    DecodeResult result;
    auto stream = NewStream();
    if (!stream->BindDecoder()) {
        result.status = DecodeStatus::kNoDecoder;
        return result;
    }
    const int opened = stream->OpenStream(path);
    if (opened != kOk) {
        result.status = StatusOf(opened);
        return result;
    }
    result.inputBytes = stream->FileSize();
    int64_t explicitSize = -1;
    if (request.stretch) {
        const int64_t bytesPerSecond = int64_t{stream->SampleRate()} * stream->Channels() * 2;
        if (request.firstSecond >= 2) stream->SeekToSecond(request.firstSecond - 1);
        if (request.lengthSeconds != -1) explicitSize = int64_t{request.lengthSeconds} * bytesPerSecond;
        if (explicitSize > 0) {
            // A stretch reaching past the stream's end is the rest of the stream at its real
            // length; one starting after the end has nothing.
            const int64_t skipped = int64_t{std::max(request.firstSecond - 1, 0)} * bytesPerSecond;
            const int64_t remaining =
                (int64_t{stream->FrameCount()} - 1) * stream->Channels() * stream->SamplesPerFrame() * 2 - skipped;
            if (remaining <= 0) {
                result.status = DecodeStatus::kCannotOpen;  // as a stream with nothing to decode
                return result;
            }
            if (explicitSize > remaining) explicitSize = -1;
        }
    }
    branch::PcmSink out(branch::TargetOf(request, util::WavSizePolicy::kExact, util::FailedWav::kNothing));
    auto decoder = std::make_unique<Mp3Decoder>(*stream, out);
    if (!decoder->Prepare(explicitSize)) {
        // a stream with no frame to decode, or a stretch too large for a block
        result.status = DecodeStatus::kCannotOpen;
        return result;
    }
    decoder->DecodeAll();
    stream->UnbindDecoder();
    result.status = out.Finish() ? DecodeStatus::kOk : DecodeStatus::kNotWritten;
    result.pcmBytes = static_cast<int64_t>(out.DecodedBytes());
    result.format = out.Format();
    result.headerBytes = static_cast<int64_t>(out.HeaderBytes());
    if (request.wavPath == nullptr && out.PcmBytes() > 0) result.block = out.TakeBlock();
    return result;
}

}  // namespace adec::mp3
