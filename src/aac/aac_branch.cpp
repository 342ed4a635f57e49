#include "aac/aac_branch.h"

#include <cstdio>
#include <cstdlib>

#include "aac/aac_decode_driver.h"
#include "aac/aac_id3.h"
#include "aac/aac_metadata.h"
#include "aac/mp4_tags.h"
#include "util/data_block.h"
#include "util/pcm_buffer.h"

namespace adec::aac {
namespace {

// The header block of one call, released with it.
struct HeaderBlock {
    tDataBlock block{0, nullptr};
    ~HeaderBlock() { std::free(block.Data); }
};

// One channel for every source: two by (L + R) >> 1, more by the mean of all but LFE.
void ToMono(util::PcmBuffer& pcm, const TAacDecodedFormat& format) {
    if (format.channels < 2) return;
    const int32_t n = util::DownmixToMono(pcm.data(), static_cast<int32_t>(pcm.size()), format.channels, format.lfeIndex);
    pcm.Resize(static_cast<size_t>(n));
}

void WriteWav(const char* outPath, const tDataBlock& header, util::PcmBuffer& pcm) {
    FILE* out = std::fopen(outPath, "wb");
    if (out == nullptr) return;
    if (header.Length > 0) std::fwrite(header.Data, 1, static_cast<size_t>(header.Length), out);
    if (pcm.size() > 0) std::fwrite(pcm.data(), 1, pcm.size(), out);
    std::fclose(out);
}

int DecodeWav(const char* path, const char* outPath, bool mono) {
    util::PcmBuffer pcm;
    HeaderBlock header;
    TAacDecodedFormat format;
    const int r = DecodeAacFile(path, &pcm, &header.block, mono, &format);
    if (mono) ToMono(pcm, format);
    WriteWav(outPath, header.block, pcm);
    return r;
}

// The memory decodes: a block when anything was counted, none when nothing was.
tDataBlock* ToBlock(int r, util::PcmBuffer& pcm, const TAacDecodedFormat& format) {
    if (r == 0) return nullptr;
    ToMono(pcm, format);
    tDataBlock* block = util::NewDataBlock();
    pcm.MoveInto(block);
    return block;
}

}  // namespace

void FillMetaData(const char* path, TMetaData* meta) { FillAacMetaData(path, meta); }

bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) {
    if (!HasAacExtension(path)) {
        return UpdateMp4Tags(path, meta->Album, meta->Artist, meta->Composer, meta->Genre, meta->Title, meta->Track,
                             meta->Year, fields);
    }
    return WriteId3Tags(path, meta, fields);
}

int DecodeToFile(const char* path, const char* outPath) { return DecodeWav(path, outPath, false); }

int DecodeToFile_Mono(const char* path, const char* outPath) { return DecodeWav(path, outPath, true); }

tDataBlock* DecodeToMemory(const char* path) {
    util::PcmBuffer pcm;
    HeaderBlock header;
    TAacDecodedFormat format;
    const int r = DecodeAacFile(path, &pcm, &header.block, true, &format);
    return ToBlock(r, pcm, format);
}

tDataBlock* DecodeToMemory_partly(const char* path, int firstSecond, int lengthSeconds) {
    util::PcmBuffer pcm;
    HeaderBlock header;
    TAacDecodedFormat format;
    TAacFileInfo info{};
    const int r = DecodeAacFilePart(path, &pcm, &header.block, firstSecond, lengthSeconds, &info, &format);
    return ToBlock(r, pcm, format);
}

}  // namespace adec::aac
