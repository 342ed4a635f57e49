// The MP3 branch of the decoder facade. Every operation uses one stream once.
#include "mp3/mp3_branch.h"

#include <cstring>
#include <memory>

#include "mp3/mp3_stream.h"
#include "mp3/mp3_tags.h"
#include "platform/utf.h"
#include "util/data_block.h"

namespace adec::mp3 {
namespace {

constexpr int32_t kInt32Max = 0x7FFFFFFF;

thread_local bool tDurationEstimated = false;

// The stream is large (frame buffer, decoder state): it lives on the heap.
std::unique_ptr<TMp3Stream> NewStream() { return std::make_unique<TMp3Stream>(); }

// False when the decoder module is missing or the file holds no MPEG audio.
bool FillFormat(const char* path, TMetaData* meta) {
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
    tDurationEstimated = stream->DurationEstimated();
    return true;
}

void FillPath(const char* path, TMetaData* meta) {
    // Only a path with a folder part names the file; a bare name leaves FileName empty.
    if (const char* slash = std::strrchr(path, '/')) {
        platform::CopyUtf8Field(meta->FileName, sizeof meta->FileName, slash + 1);
    }
    platform::CopyUtf8Field(meta->FilePath, sizeof meta->FilePath, path);
}

tDataBlock* DecodeToBlock(const char* path, int first, int length) {
    tDataBlock* block = util::NewDataBlock();
    auto stream = NewStream();
    if (stream->DecodeToBuffer(path, first, length) == kOk && stream->Output().size() > 0) {
        stream->Output().MoveInto(block);
    }
    return block;
}

}  // namespace

void FillMetaData(const char* path, TMetaData* meta) {
    if (path == nullptr || meta == nullptr || !FillFormat(path, meta)) return;
    FillPath(path, meta);
    ReadTags(path, meta);
}

bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) { return WriteTags(path, meta, fields); }

int DecodeToFile(const char* path, const char* outPath) { return NewStream()->DecodeToWavFile(path, outPath); }

int DecodeToFile_Mono(const char* path, const char* outPath) {
    return NewStream()->DecodeToMonoWavFile(path, outPath);
}

bool TakeDurationEstimated() {
    const bool estimated = tDurationEstimated;
    tDurationEstimated = false;
    return estimated;
}

tDataBlock* DecodeToMemory(const char* path) { return DecodeToBlock(path, 0, -1); }

tDataBlock* DecodeToMemory_partly(const char* path, int firstSecond, int lengthSeconds) {
    return DecodeToBlock(path, firstSecond, lengthSeconds);
}

}  // namespace adec::mp3
