// Decoding of Ogg Opus files to 16-bit PCM at 48 kHz through libopusfile: the pre-skip
// removed and the header's output gain applied, as libopusfile gives them.
#include <vector>

#include "opus/opus_branch.h"
#include "opus/opus_file.h"
#include "opus/opus_pcm.h"
#include "xiph/vorbis_channels.h"

namespace adec::opus {
namespace {

// The surround mapping (family 1) carries the Vorbis channel order: its layouts leave in WAV
// order under their speaker mask, as Ogg Vorbis does.
bool InVorbisLayout(const OpusHead& head) {
    return head.mapping_family == 1 && xiph::HasWavLayout(head.channel_count);
}

// The longest Opus packet: 120 ms at 48 kHz.
constexpr int kMaxPacketFrames = 5760;
// A damaged stream can report holes without end; this many in a row ends the decode.
constexpr int kMaxHolesInARow = 1000;

// Decodes the first link from its start into the output until the output is full or the link
// ends; a gap in the data is skipped, a damaged stretch ends the decode with what was decoded.
// Frames before the output's stretch are decoded (the decoder and the clipper run on from the
// start) but not converted. False when memory ran out.
bool ReadFirstLink(OpusFile& file, branch::PcmSink& out) {
    const int channels = file.Channels();
    std::vector<float> decoded(static_cast<size_t>(kMaxPacketFrames) * channels);
    std::vector<int16_t> samples(decoded.size());
    PcmConverter converter(channels);
    const bool reorder = InVorbisLayout(file.Head());
    int holes = 0;
    while (!out.Full()) {
        int link = 0;
        const int frames = op_read_float(file.get(), decoded.data(), static_cast<int>(decoded.size()), &link);
        if (frames == 0 || link != 0) return true;
        if (frames < 0) {
            if (frames == OP_HOLE && ++holes < kMaxHolesInARow) continue;
            return true;
        }
        holes = 0;
        converter.SoftClip(decoded.data(), frames);
        if (out.BytesBeforeStretch() >= static_cast<uint64_t>(frames) * out.FrameBytes()) {
            out.Skip(static_cast<uint64_t>(frames));
            continue;
        }
        const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(channels);
        PcmConverter::ToInt16(decoded.data(), values, samples.data());
        if (reorder) xiph::ToWavOrder(reinterpret_cast<uint8_t*>(samples.data()), 2 * values, channels);
        if (!out.Write(samples.data(), values)) return false;
    }
    return true;
}

// Sets up the output for a whole decode or the asked stretch; false when it cannot be held.
bool Prepare(const OpusFile& file, const branch::DecodeRequest& request, branch::PcmSink& out) {
    const int channels = file.Channels();
    const bool wav = InVorbisLayout(file.Head());
    const branch::PcmFormat format{kOpusRate, channels, wav ? xiph::WavChannelMask(channels) : 0,
                                   wav ? xiph::WavLfeIndex(channels) : -1};
    if (!out.Begin(format)) return false;
    if (request.stretch) {
        if (request.firstSecond < 1 || request.lengthSeconds < 0) return false;
        const uint64_t first = static_cast<uint64_t>(request.firstSecond - 1) * kOpusRate;
        const uint64_t frames = static_cast<uint64_t>(request.lengthSeconds) * kOpusRate;
        return out.SetStretch(first, frames, false) &&
               out.Reserve(static_cast<int64_t>(frames * out.FrameBytes()), file.FileSize());
    }
    const int64_t claimed = file.TotalSamples() * 2 * channels;
    // one packet of headroom, so the last read of an honest stream never grows the buffer
    const int64_t headroom = int64_t{2} * kMaxPacketFrames * channels;
    return claimed <= util::kMaxPcmBytes && out.Reserve(claimed + headroom, file.FileSize());
}

}  // namespace

branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request) {
    branch::DecodeResult result;
    OpusFile file;
    const OpusFile::OpenResult opened = file.Open(path);
    if (opened != OpusFile::OpenResult::Ok) {
        result.status = opened == OpusFile::OpenResult::CannotOpen ? branch::DecodeStatus::kCannotOpen
                                                                    : branch::DecodeStatus::kNoAudio;
        return result;
    }
    result.inputBytes = file.FileSize();
    // a WAV file states its true sizes; a failed decode makes none
    branch::PcmSink out(branch::TargetOf(request, util::WavSizePolicy::kExact, util::FailedWav::kNothing));
    if (!Prepare(file, request, out) || !ReadFirstLink(file, out)) {
        out.Fail();
        result.status = branch::DecodeStatus::kNoAudio;
        return result;
    }
    if (!out.Finish()) {
        result.status = branch::DecodeStatus::kNotWritten;
        return result;
    }
    result.status = branch::DecodeStatus::kOk;
    result.pcmBytes = static_cast<int64_t>(out.DecodedBytes());
    result.headerBytes = static_cast<int64_t>(out.HeaderBytes());
    if (request.wavPath == nullptr) result.block = out.TakeBlock();
    return result;
}

}  // namespace adec::opus
