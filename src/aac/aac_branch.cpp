/*
 * Connects AAC and MP4 paths to the shared branch interface: metadata, tag writing and decoding.
 * The file and memory entry points all go through Decode, which hands a PcmSink to the decode
 * driver and then reads status, byte counts and format back from that sink. They differ only in
 * the request they build and in how the result is turned into a return value.
 */
#include "aac/aac_branch.h"

#include "aac/aac_decode_driver.h"
#include "aac/aac_id3.h"
#include "aac/aac_metadata.h"
#include "aac/mp4_tags.h"

namespace adec::aac {
namespace {

using branch::DecodeResult;
using branch::DecodeStatus;

// A stretch of no seconds reads the stream facts (and so reports what a metadata fill would);
// one that starts before the first second or has a negative length decodes nothing.
DecodeStatus OddStretch(const char* path, int lengthSeconds) {
    bool opened;
    // Tested before the start second, so start 0 with length 0 still reads the facts, while start
    // 0 with length 5 only checks that the file opens.
    if (lengthSeconds == 0) {
        TAacFileInfo info{};
        opened = ReadAacStreamFacts(path, info);
    } else {
        opened = CanOpen(path);
    }
    return opened ? DecodeStatus::kNoAudio : DecodeStatus::kCannotOpen;
}

}  // namespace

const branch::FormatBranch& AacBranch() {
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static const branch::FunctionBranch<FillMetaData, UpdateTag, Decode> branch;
    return branch;
}

void FillMetaData(const char* path, TMetaData* meta, branch::StreamFacts*) { FillAacMetaData(path, meta); }

bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) {
    if (!HasAacExtension(path)) {
        return UpdateMp4Tags(path, meta->Album, meta->Artist, meta->Composer, meta->Genre, meta->Title, meta->Track,
                             meta->Year, fields);
    }
    return WriteId3Tags(path, meta, fields);
}

// The whole file or a stretch (lengthSeconds seconds from second firstSecond on, ending with
// the stream when it reaches past its end).
DecodeResult Decode(const char* path, const branch::DecodeRequest& request) {
    DecodeResult result;
    branch::PcmSink out(branch::TargetOf(request, util::WavSizePolicy::kExact, util::FailedWav::kEmptyFile));
    // The length counts only when a stretch is asked for: whole-file requests pass -1 and must not
    // land here.
    const bool odd =
        request.stretch && (request.lengthSeconds == 0 || request.firstSecond < 1 || request.lengthSeconds < 0);
    if (odd) {
        result.status = OddStretch(path, request.lengthSeconds);
    } else {
        const TAacDecodeRequest decode{request.stretch, request.firstSecond, request.lengthSeconds, &out};
        if (!DecodeAacFile(path, decode)) {
            result.status = DecodeStatus::kCannotOpen;
        } else if (!out.Begun()) {
            // DecodeAacFile returns true once the file opens, even if no PCM came out, so the sink
            // has to tell the two apart.
            result.status = DecodeStatus::kNoAudio;
        } else {
            result.status = out.Finish() ? DecodeStatus::kOk : DecodeStatus::kNotWritten;
        }
    }
    if (result.status == DecodeStatus::kCannotOpen || result.status == DecodeStatus::kNoAudio) out.Fail();
    result.pcmBytes = static_cast<int64_t>(out.DecodedBytes());
    result.format = out.Format();
    result.headerBytes = static_cast<int64_t>(out.HeaderBytes());
    // With a wavPath the output belongs to the file, so a block is taken only for memory requests.
    if (request.wavPath == nullptr) result.block = out.TakeBlock();
    return result;
}

int DecodeToFile(const char* path, const char* outPath) {
    return branch::FileResultOf(kFileResult, Decode(path, branch::DecodeRequest{false, false, 1, -1, outPath}));
}

int DecodeToFile_Mono(const char* path, const char* outPath) {
    return branch::FileResultOf(kFileResult, Decode(path, branch::DecodeRequest{true, false, 1, -1, outPath}));
}

tDataBlock* DecodeToMemory(const char* path) {
    DecodeResult r = Decode(path, branch::DecodeRequest{true, false, 1, -1, nullptr});
    return branch::BlockResultOf(kBlockResult, r);
}

tDataBlock* DecodeToMemory_partly(const char* path, int firstSecond, int lengthSeconds) {
    DecodeResult r = Decode(path, branch::DecodeRequest{true, true, firstSecond, lengthSeconds, nullptr});
    return branch::BlockResultOf(kBlockResult, r);
}

}  // namespace adec::aac
