#pragma once
// The one shape of a format branch: what the facade asks of every format (fill the metadata
// record, write tags, decode), and what a decode is asked for. Each branch implements
// FormatBranch once (FunctionBranch binds three functions); the facade's branch table
// (facade/branch_table.cpp) picks the branch of a path and asks it, and maps the DecodeResult
// to CAdec's results by the entry's rules (branch/results.h).
// Branches never include each other: what two of them share lives in util, xiph or id3.
//
// A decode feeds the one PCM output path:
//   PcmSink out(TargetOf(request, <WAV size policy>, <what a failed decode leaves>));
//   out.Begin(format) once the stream's rate, channels and channel order are known;
//   for a stretch out.SetStretch(first frame, frames, pad) (and out.Skip for frames not
//   decoded); out.Write(...) or out.Tail / out.Commit for each piece, until out.Full();
//   then out.Finish() (down-mix, WAV file) or out.Fail(), and out.TakeBlock() for memory.
#include <cstdint>
#include <cstring>

#include "adec.h"
#include "platform/utf.h"
#include "util/pcm_output.h"

namespace adec::branch {

// Facts about a stream beside the metadata record, for callers that need more than it holds.
struct StreamFacts {
    int sourceBitsPerSample = 0;  // the source's own sample depth; 0 when it has none (lossy)
    bool durationEstimated = false;  // Duration and Bitrate estimated from the frames (MP3 without VBR header)
};

// What one decode is asked for. A whole decode has `stretch` false; DecodeToMemory_partly
// passes the caller's firstSecond and lengthSeconds as given (each branch keeps its own
// rules for odd values: a negative length runs to the end where a branch allows it).
struct DecodeRequest {
    bool mono = false;
    bool stretch = false;
    int firstSecond = 1;     // counted from 1
    int lengthSeconds = -1;  // < 0: to the end of the file
    const char* wavPath = nullptr;  // write a WAV file here; none: PCM to memory (a tDataBlock)
    // A whole one-channel decode to memory may instead hand its PCM to a consumer as it comes
    // (util::PcmTarget); the result then holds no block.
    util::PcmConsumer* consumer = nullptr;
};

// Why a decode ended; the facade maps it, with the figures below, to CAdec's results.
enum class DecodeStatus {
    kOk,
    kNoDecoder,     // the decoder (module, library) could not be set up
    kCannotOpen,    // the input cannot be opened or read
    kNoAudio,       // no stream of the format was found
    kNotWritten,    // decoded, but the WAV file could not be written completely
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::kCannotOpen;
    int64_t inputBytes = 0;     // size of the input file
    int64_t pcmBytes = 0;       // PCM bytes decoded, at the source's channel count (before any
                                // down-mix; a stretch's padding included)
    int64_t headerBytes = 0;    // WAV header bytes written (0 for memory)
    tDataBlock* block = nullptr;  // the memory target's PCM (release with FreeDataBlock)
    util::PcmFormat format{};     // the stream's format (before any down-mix); channels 0 when none began
};

// The sink a branch's decode loop feeds: the one PCM output path.
using PcmSink = util::PcmOutput;
using util::PcmFormat;

// The target of a request as the PCM output path takes it, with the branch's WAV rules.
inline util::PcmTarget TargetOf(const DecodeRequest& request, util::WavSizePolicy policy,
                                util::FailedWav failed) {
    return util::PcmTarget{request.mono, request.wavPath, policy, failed,
                           request.mono && !request.stretch && request.wavPath == nullptr ? request.consumer : nullptr};
}

// What FileName holds for a path without a "/" (each format's rule, which callers see).
enum class BareName {
    kEmpty,      // nothing: only a path with a folder part names the file
    kWholePath,  // the path itself
};

// The record's FilePath (the path as given) and FileName (the part after the last "/").
inline void FillPathFields(const char* path, TMetaData* meta, BareName bare) {
    platform::CopyUtf8Field(meta->FilePath, sizeof meta->FilePath, path);
    const char* slash = std::strrchr(path, '/');
    if (slash != nullptr || bare == BareName::kWholePath) {
        platform::CopyUtf8Field(meta->FileName, sizeof meta->FileName, slash != nullptr ? slash + 1 : path);
    }
}

class FormatBranch {
public:
    virtual ~FormatBranch() = default;
    // Fills the record (which the caller has zeroed) from the file; facts may be null.
    virtual void FillMetaData(const char* path, TMetaData* meta, StreamFacts* facts) const = 0;
    // Writes the record's fields named in `fields` (ADEC_FIELD_... bits); true when written.
    virtual bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) const = 0;
    virtual DecodeResult Decode(const char* path, const DecodeRequest& request) const = 0;
};

// The FormatBranch of a branch whose three operations are functions.
template <void (*Fill)(const char*, TMetaData*, StreamFacts*), bool (*Update)(const char*, const TMetaData*, uint32_t),
          DecodeResult (*DecodeFile)(const char*, const DecodeRequest&)>
class FunctionBranch final : public FormatBranch {
public:
    void FillMetaData(const char* path, TMetaData* meta, StreamFacts* facts) const override { Fill(path, meta, facts); }
    bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) const override {
        return Update(path, meta, fields);
    }
    DecodeResult Decode(const char* path, const DecodeRequest& request) const override {
        return DecodeFile(path, request);
    }
};

}  // namespace adec::branch
