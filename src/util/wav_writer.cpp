/*
 * Writes a whole WAV file from a ready format block and a sample buffer, and builds such a block
 * for 16-bit samples. The size fields are encoded first, then one table of parts is written in
 * file order, stopping at the first short write.
 */
#include "util/wav_writer.h"

#include <cstdio>
#include <cstring>

#include "util/endian.h"

namespace adec::util {

bool WriteWavFile(const char* path, const void* format, const void* pcm, int32_t dataSize) {
    if (path == nullptr || format == nullptr || dataSize < 0 || (dataSize > 0 && pcm == nullptr)) return false;
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    uint8_t riffSize[4], fmtSize[4], dataLen[4];
    // 36 is the 44-byte header less the 8 bytes before the counted part; unsigned arithmetic keeps
    // the largest dataSize from overflowing.
    PutLE32(riffSize, static_cast<uint32_t>(dataSize) + 36);
    PutLE32(fmtSize, 16);
    PutLE32(dataLen, static_cast<uint32_t>(dataSize));
    const struct {
        const void* bytes;
        size_t n;
    } parts[] = {{"RIFF", 4}, {riffSize, 4}, {"WAVEfmt ", 8}, {fmtSize, 4},
                 {format, 16}, {"data", 4}, {dataLen, 4}, {pcm, static_cast<size_t>(dataSize)}};
    bool complete = true;
    for (const auto& part : parts) {
        // With no samples pcm may be null, so it never reaches fwrite.
        if (part.n == 0) continue;
        if (std::fwrite(part.bytes, 1, part.n, f) != part.n) {
            complete = false;
            break;
        }
    }
    // Buffered bytes may only reach the disk here, so a failed close also counts as an incomplete
    // file.
    if (std::fclose(f) != 0) complete = false;
    return complete;
}

void MakePcmFormat16(uint8_t out[16], int channels, int sampleRate) {
    PutLE16(out, 1);
    PutLE16(out + 2, static_cast<uint16_t>(channels));
    PutLE32(out + 4, static_cast<uint32_t>(sampleRate));
    PutLE32(out + 8, static_cast<uint32_t>(sampleRate) * 2u * static_cast<uint32_t>(channels));
    PutLE16(out + 12, static_cast<uint16_t>(2 * channels));
    PutLE16(out + 14, 16);
}

}  // namespace adec::util
