// The branch's decodes: every channel or one, whole or a stretch, to a WAV file or to memory.
#include "flac/flac_branch.h"
#include "flac/flac_decoder.h"
#include "flac/flac_source.h"

namespace adec::flac {

branch::DecodeResult Decode(const char* path, const branch::DecodeRequest& request) {
    using branch::DecodeStatus;
    // the true sizes in the WAV header; a failed decode leaves no file
    branch::PcmSink out(branch::TargetOf(request, util::WavSizePolicy::kExact, util::FailedWav::kNothing));
    branch::DecodeResult result;
    if (request.stretch && (request.firstSecond < 1 || request.lengthSeconds < 0)) {
        result.status = DecodeStatus::kNoAudio;
        return result;
    }
    const uint64_t first = request.stretch ? static_cast<uint64_t>(request.firstSecond - 1) : 0;
    const uint64_t seconds = request.stretch ? static_cast<uint64_t>(request.lengthSeconds) : 0;
    int64_t fileSize = 0;
    switch (DecodeInto(path, ContainerOf(path), request.stretch, first, seconds, out, fileSize)) {
        case DecodeOutcome::kCannotOpen: result.status = DecodeStatus::kCannotOpen; return result;
        case DecodeOutcome::kNotFlac: result.status = DecodeStatus::kNoAudio; return result;
        case DecodeOutcome::kFailed: out.Fail(); result.status = DecodeStatus::kNoAudio; return result;
        case DecodeOutcome::kDecoded: break;
    }
    result.status = out.Finish() ? DecodeStatus::kOk : DecodeStatus::kNotWritten;
    result.inputBytes = fileSize;
    result.pcmBytes = static_cast<int64_t>(out.DecodedBytes());
    result.format = out.Format();
    result.headerBytes = static_cast<int64_t>(out.HeaderBytes());
    if (request.wavPath == nullptr) result.block = out.TakeBlock();
    return result;
}

}  // namespace adec::flac
