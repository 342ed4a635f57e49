// Decoding of Ogg Vorbis files to 16-bit PCM through libvorbisfile.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ogg/ogg_branch.h"
#include "ogg/vorbis_file.h"
#include "util/data_block.h"
#include "util/endian.h"
#include "util/pcm_buffer.h"

namespace adec::ogg {
namespace {

constexpr int kPiece = 8192;
constexpr int kLittleEndian = 0, kTwoBytes = 2, kSigned = 1;
// A damaged stream can report holes without end; this many in a row ends the decode.
constexpr int kMaxHolesInARow = 1000;

struct Decoded {
    int result = 0;  // the input file's size, 0 on failure
    int channels = 0;
    long rate = 0;
    util::PcmBuffer pcm;
};

// The 44-byte header for `dataBytes` of c-channel 16-bit PCM. An unknown (zero) length
// gives the streaming sizes of 0x7FFFFFFF.
void BuildWavHeader(uint8_t out[44], int c, long rate, int64_t dataBytes) {
    const int64_t s = (dataBytes <= 0 || dataBytes >= 0x7FFFFFFF) ? 0x7FFFFFFF : dataBytes + 44;
    std::memcpy(out, "RIFF", 4);
    util::PutLE32(out + 4, static_cast<uint32_t>(s - 8));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    util::PutLE32(out + 16, 16);
    util::PutLE16(out + 20, 1);
    util::PutLE16(out + 22, static_cast<uint16_t>(c));
    util::PutLE32(out + 24, static_cast<uint32_t>(rate));
    util::PutLE32(out + 28, static_cast<uint32_t>(rate * 16 * c / 8));
    util::PutLE16(out + 32, static_cast<uint16_t>(c * 16 / 8));
    util::PutLE16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    util::PutLE32(out + 40, static_cast<uint32_t>(s - 44));
}

// Vorbis channel order puts LFE last in its 6-, 7- and 8-channel layouts.
int LfeIndex(int channels) { return channels >= 6 && channels <= 8 ? channels - 1 : -1; }

// One channel for every source: two channels by (L + R) >> 1, more by the mean of all but LFE.
void ToMono(Decoded& d) {
    if (d.channels < 2) return;
    size_t n = static_cast<size_t>(
        util::DownmixToMono(d.pcm.data(), static_cast<int32_t>(d.pcm.size()), d.channels, LfeIndex(d.channels)));
    d.pcm.Resize(n);
}

bool OpenStream(VorbisFile& vf, const char* path, Decoded& d) {
    if (vf.Open(path, true) != VorbisFile::OpenResult::Ok) return false;
    d.channels = vf.Channels();
    d.rate = vf.Rate();
    return d.channels > 0 && d.rate > 0;
}

// Decodes logical stream 0 straight into the buffer's tail until the stream ends; a gap in
// the data is skipped. False when more PCM arrives than a block can hold or memory runs out.
bool ReadStream(VorbisFile& vf, util::PcmBuffer& pcm) {
    int stream = 0;
    int holes = 0;
    for (;;) {
        uint8_t* tail = pcm.Tail(kPiece);
        if (tail == nullptr) return false;
        long n = ov_read(vf.get(), reinterpret_cast<char*>(tail), kPiece, kLittleEndian, kTwoBytes, kSigned, &stream);
        if (n == 0 || stream != 0) return true;
        if (n < 0) {
            if (n == OV_HOLE && ++holes < kMaxHolesInARow) continue;
            return true;  // damaged beyond this point: keep what was decoded
        }
        holes = 0;
        pcm.Commit(static_cast<size_t>(n));
    }
}

// Whole logical stream 0 at the stream's own channel count.
bool DecodeWhole(const char* path, Decoded& d) {
    VorbisFile vf;
    if (!OpenStream(vf, path, d)) return false;
    const int64_t claimed = vf.TotalSamples() * 2 * d.channels;
    // one piece of headroom, so the last read of an honest stream never grows the buffer
    if (claimed > util::kMaxPcmBytes || !d.pcm.ReserveFor(claimed + kPiece, vf.FileSize())) return false;
    if (!ReadStream(vf, d.pcm)) return false;
    d.result = SizeResult(vf.FileSize());
    return true;
}

// L seconds from second F - 1 on. Pieces wholly before the skip point are decoded
// as floats and dropped, which saves their conversion.
bool DecodeStretch(const char* path, int first, int seconds, Decoded& d) {
    if (first < 1 || seconds < 0) return false;
    VorbisFile vf;
    if (!OpenStream(vf, path, d)) return false;
    const int64_t bytesPerSecond = 2LL * d.channels * d.rate;
    const int frameBytes = 2 * d.channels;
    // A stretch longer than the stream ends with it; no block holds more than kMaxPcmBytes.
    const int64_t want = std::min(bytesPerSecond * seconds, util::kMaxPcmBytes - util::kMaxPcmBytes % frameBytes);
    const int64_t skip = bytesPerSecond * (first - 1);
    if (!d.pcm.ReserveFor(want, vf.FileSize())) return false;

    int64_t total = 0;
    int64_t remaining = want;
    bool convert = skip < kPiece;
    char piece[kPiece];
    int stream = 0;
    int holes = 0;
    while (remaining > 0) {
        long n;
        if (convert) {
            n = ov_read(vf.get(), piece, kPiece, kLittleEndian, kTwoBytes, kSigned, &stream);
        } else {
            float** pcm = nullptr;
            n = ov_read_float(vf.get(), &pcm, std::max(1, kPiece / frameBytes), &stream);
            if (n > 0) n *= frameBytes;
        }
        if (n == 0 || stream != 0) break;
        if (n < 0) {
            if (n == OV_HOLE && ++holes < kMaxHolesInARow) continue;
            break;
        }
        holes = 0;
        total += n;
        if (convert && total >= skip) {
            const int64_t k = std::min<int64_t>(n, total - skip);
            const int64_t take = std::min(k, remaining);
            if (!d.pcm.Append(piece + (n - k), static_cast<size_t>(take))) return false;
            remaining -= take;
        } else {
            convert = total + kPiece > skip;
        }
    }
    d.result = SizeResult(vf.FileSize());
    return true;
}

bool WriteAll(FILE* f, const void* bytes, size_t n) { return n == 0 || std::fwrite(bytes, 1, n, f) == n; }

// Writes header and PCM; an output that cannot be written fully is a failed decode.
int WriteWav(const char* outPath, Decoded& d, bool decodedOk, int headerChannels) {
    FILE* out = std::fopen(outPath, "wb");
    if (!decodedOk) {
        if (out != nullptr) std::fclose(out);  // the failed decode leaves an empty file
        return 0;
    }
    if (out == nullptr) return 0;
    uint8_t header[44];
    BuildWavHeader(header, headerChannels, d.rate, static_cast<int64_t>(d.pcm.size()));
    bool ok = WriteAll(out, header, sizeof header) && WriteAll(out, d.pcm.data(), d.pcm.size());
    if (std::fclose(out) != 0) ok = false;
    return ok ? d.result : 0;
}

tDataBlock* ToBlock(Decoded& d, bool decodedOk) {
    if (!decodedOk || d.result == 0) return nullptr;
    ToMono(d);
    tDataBlock* block = util::NewDataBlock();
    d.pcm.MoveInto(block);
    if (block->Data == nullptr) {
        util::ReleaseDataBlock(block);
        return nullptr;
    }
    return block;
}

}  // namespace

int DecodeToFile(const char* path, const char* outPath) {
    Decoded d;
    bool ok = DecodeWhole(path, d);
    return WriteWav(outPath, d, ok, d.channels);
}

int DecodeToFile_Mono(const char* path, const char* outPath) {
    Decoded d;
    bool ok = DecodeWhole(path, d);
    if (ok) ToMono(d);
    return WriteWav(outPath, d, ok, d.channels >= 2 ? 1 : d.channels);
}

tDataBlock* DecodeToMemory(const char* path) {
    Decoded d;
    bool ok = DecodeWhole(path, d);
    return ToBlock(d, ok);
}

tDataBlock* DecodeToMemory_partly(const char* path, int firstSecond, int lengthSeconds) {
    Decoded d;
    bool ok = DecodeStretch(path, firstSecond, lengthSeconds, d);
    return ToBlock(d, ok);
}

}  // namespace adec::ogg
