// Decoding of Ogg Vorbis files to 16-bit PCM through libvorbisfile.
#include <algorithm>
#include <cstring>

#include "ogg/ogg_branch.h"
#include "ogg/vorbis_file.h"
#include "xiph/vorbis_channels.h"

namespace adec::ogg {
namespace {

using branch::DecodeResult;
using branch::DecodeStatus;

constexpr int kPiece = 8192;
constexpr int kLittleEndian = 0, kTwoBytes = 2, kSigned = 1;
// A damaged stream can report holes without end; this many in a row ends the decode.
constexpr int kMaxHolesInARow = 1000;

using xiph::ToWavOrder;

// The PCM leaves in WAV order, under the WAV speaker mask of the Vorbis layout (channel
// counts Vorbis leaves to the application stay as they are, without mask).
bool OpenStream(VorbisFile& vf, const char* path, branch::PcmSink& out) {
    if (vf.Open(path, true) != VorbisFile::OpenResult::Ok) return false;
    const int channels = vf.Channels();
    const long rate = vf.Rate();
    const uint32_t mask = xiph::WavChannelMask(channels);
    const int lfe = xiph::WavLfeIndex(channels);
    return channels > 0 && rate > 0 && out.Begin(branch::PcmFormat{static_cast<uint32_t>(rate), channels, mask, lfe});
}

// Decodes logical stream 0 straight into the output until the stream ends; a gap in the
// data is skipped. False when more PCM arrives than a block can hold or memory runs out.
bool ReadStream(VorbisFile& vf, branch::PcmSink& out) {
    int stream = 0;
    int holes = 0;
    for (;;) {
        uint8_t* tail = out.Tail(kPiece);
        if (tail == nullptr) return false;
        long n = ov_read(vf.get(), reinterpret_cast<char*>(tail), kPiece, kLittleEndian, kTwoBytes, kSigned, &stream);
        if (n == 0 || stream != 0) return true;
        if (n < 0) {
            if (n == OV_HOLE && ++holes < kMaxHolesInARow) continue;
            return true;  // damaged beyond this point: keep what was decoded
        }
        holes = 0;
        ToWavOrder(tail, static_cast<size_t>(n), out.Format().channels);
        out.Commit(static_cast<size_t>(n));
    }
}

// Whole logical stream 0 at the stream's own channel count.
bool DecodeWhole(VorbisFile& vf, const char* path, branch::PcmSink& out) {
    if (!OpenStream(vf, path, out)) return false;
    const int64_t claimed = vf.TotalSamples() * 2 * out.Format().channels;
    // one piece of headroom, so the last read of an honest stream never grows the buffer
    if (claimed > util::kMaxPcmBytes || !out.Reserve(claimed + kPiece, vf.FileSize())) return false;
    return ReadStream(vf, out);
}

// L seconds from second F - 1 on. Pieces wholly before the stretch are decoded as floats
// and dropped, which saves their conversion.
bool DecodeStretch(VorbisFile& vf, const char* path, int first, int seconds, branch::PcmSink& out) {
    if (first < 1 || seconds < 0) return false;
    if (!OpenStream(vf, path, out)) return false;
    const uint64_t rate = out.Format().sampleRate;
    if (!out.SetStretch(rate * static_cast<uint64_t>(first - 1), rate * static_cast<uint64_t>(seconds), false) ||
        !out.Reserve(static_cast<int64_t>(rate * seconds * out.FrameBytes()), vf.FileSize())) {
        return false;
    }
    const int frameBytes = static_cast<int>(out.FrameBytes());
    char piece[kPiece];
    int stream = 0;
    int holes = 0;
    while (!out.Full()) {
        const bool convert = out.BytesBeforeStretch() < static_cast<uint64_t>(kPiece);
        long n;
        if (convert) {
            n = ov_read(vf.get(), piece, kPiece, kLittleEndian, kTwoBytes, kSigned, &stream);
        } else {
            float** pcm = nullptr;
            n = ov_read_float(vf.get(), &pcm, std::max(1, kPiece / frameBytes), &stream);
        }
        if (n == 0 || stream != 0) break;
        if (n < 0) {
            if (n == OV_HOLE && ++holes < kMaxHolesInARow) continue;
            break;
        }
        holes = 0;
        if (!convert) {
            out.Skip(static_cast<uint64_t>(n));
            continue;
        }
        ToWavOrder(reinterpret_cast<uint8_t*>(piece), static_cast<size_t>(n), out.Format().channels);
        if (!out.WriteBytes(reinterpret_cast<const uint8_t*>(piece), static_cast<size_t>(n))) return false;
    }
    return true;
}

}  // namespace

DecodeResult Decode(const char* path, const branch::DecodeRequest& request) {
    branch::PcmSink out(branch::TargetOf(request, util::WavSizePolicy::kStreamingWhenUnknown,
                                         util::FailedWav::kEmptyFile));
    VorbisFile vf;
    const bool decoded = request.stretch
                             ? DecodeStretch(vf, path, request.firstSecond, request.lengthSeconds, out)
                             : DecodeWhole(vf, path, out);
    DecodeResult result;
    if (!decoded) {
        out.Fail();
        return result;
    }
    result.status = out.Finish() ? DecodeStatus::kOk : DecodeStatus::kNotWritten;
    result.inputBytes = vf.FileSize();
    result.pcmBytes = static_cast<int64_t>(out.DecodedBytes());
    result.format = out.Format();
    result.headerBytes = static_cast<int64_t>(out.HeaderBytes());
    if (request.wavPath == nullptr) result.block = out.TakeBlock();
    return result;
}

}  // namespace adec::ogg
