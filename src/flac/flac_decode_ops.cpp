// The branch's decodes: whole files to WAV, one channel to WAV or memory, a stretch to memory.
#include <cstdint>

#include "flac/flac_branch.h"
#include "flac/flac_decoder.h"
#include "flac/flac_source.h"
#include "util/data_block.h"
#include "util/wav_writer.h"

namespace adec::flac {
namespace {

// The sum of the RIFF header (12), a fmt chunk with its 16-byte format (8 + 16) and the data
// chunk's header (8).
constexpr int kWavHeaderBytes = 44;

// Returns the size of the WAV file, or 0 on failure: one second of 16-bit stereo at 44100 Hz is
// 176400 bytes of PCM and gives 176444. A null outPath is noticed only here, after the decode has
// run.
int WriteWav(const char* outPath, Decoded& d, bool ok, uint32_t channels) {
    if (!ok || outPath == nullptr) return 0;
    uint8_t format[16];
    util::MakePcmFormat16(format, static_cast<int>(channels), static_cast<int>(d.sampleRate));
    const auto bytes = static_cast<int32_t>(d.pcm.size());
    if (!util::WriteWavFile(outPath, format, d.pcm.data(), bytes)) return 0;
    return bytes + kWavHeaderBytes;
}

// An empty decode counts as a failure here and gives null, just as a failed one does.
tDataBlock* ToBlock(Decoded& d, bool ok) {
    if (!ok || d.pcm.size() == 0) return nullptr;
    tDataBlock* block = util::NewDataBlock();
    d.pcm.MoveInto(block);
    // The block exists before the PCM is moved, so it has to be released here or it would leak.
    if (block->Data == nullptr) {
        util::ReleaseDataBlock(block);
        return nullptr;
    }
    return block;
}

DecodeRequest RequestFor(const char* path, bool mono) {
    DecodeRequest r;
    r.container = ContainerOf(path);
    r.mono = mono;
    return r;
}

}  // namespace

int DecodeToFile(const char* path, const char* outPath) {
    Decoded d;
    const bool ok = Decode(path, RequestFor(path, false), d);
    return WriteWav(outPath, d, ok, d.channels);
}

int DecodeToFile_Mono(const char* path, const char* outPath) {
    Decoded d;
    const bool ok = Decode(path, RequestFor(path, true), d);
    // The request was for one channel, so the header says 1 whatever d.channels holds.
    return WriteWav(outPath, d, ok, 1);
}

tDataBlock* DecodeToMemory(const char* path) {
    Decoded d;
    const bool ok = Decode(path, RequestFor(path, true), d);
    return ToBlock(d, ok);
}

tDataBlock* DecodeToMemory_partly(const char* path, int firstSecond, int lengthSeconds) {
    if (firstSecond < 1 || lengthSeconds < 0) return nullptr;
    // the rate is known only once the stream is open: the decoder converts seconds then
    DecodeRequest r = RequestFor(path, true);
    // Seconds count from 1 for the caller and from 0 in the request. The check above keeps a 0
    // from wrapping to a huge unsigned value.
    r.firstSecond = static_cast<uint32_t>(firstSecond - 1);
    r.seconds = static_cast<uint32_t>(lengthSeconds);
    Decoded d;
    const bool ok = Decode(path, r, d);
    return ToBlock(d, ok);
}

}  // namespace adec::flac
