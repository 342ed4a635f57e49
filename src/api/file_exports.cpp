// The exports that take a path: the metadata record alone, decodes to memory and to WAV
// files, tag updates from the UTF-8 record and the diagnostics switch. Each tells the
// cause of a failure apart (ADEC_E_...) and hands the system's reason to the caller.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "adec.h"
#include "api/wav_output.h"
#include "facade/metadata_flags.h"
#include "facade/record_convert.h"
#include "platform/error_report.h"
#include "platform/utf.h"
#include "util/endian.h"

namespace {

using adec::api::WavFormat;
using adec::platform::DiagnosticPath;

// "RIFF", a 4-byte size and "WAVE".
constexpr size_t kRiffHeader = 12;
// A 4-byte id followed by a 4-byte little-endian length.
constexpr size_t kChunkHeader = 8;
// Upper bound for a format chunk, so that reading one into WavFormat::bytes cannot run past the
// array.
constexpr size_t kMaxFormatChunk = sizeof(WavFormat::bytes);

// Lets callers pass null for a result they do not want.
void Put(int* out, int value) {
    if (out != nullptr) *out = value;
}

// One zero among the four fields is enough for ReadRecord to answer ADEC_E_FORMAT.
bool FormatKnown(const TMetaData& meta) {
    return meta.Bitrate != 0 && meta.BitsPerSample != 0 && meta.Channels != 0 && meta.SampleRate != 0;
}

// ADEC_OK, or ADEC_E_OPEN with the reason: the path must open for reading and be a file the
// readers can seek in; a folder is EISDIR, a pipe, socket or character device (which would
// block or never end) ESPIPE.
int CheckInput(const char* path, int& sysError) {
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before fstat could
    // tell that it is a pipe.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        sysError = errno;
        return ADEC_E_OPEN;
    }
    struct stat st {};
    // errno is saved at once because the close that follows may change it.
    const int statError = ::fstat(fd, &st) == 0 ? 0 : errno;
    ::close(fd);
    if (statError != 0) {
        sysError = statError;
    } else if (S_ISDIR(st.st_mode)) {
        sysError = EISDIR;
    } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)) {
        sysError = ESPIPE;
    }
    // sysError must come in as 0, as Guard passes it: a regular file leaves it untouched, and 0 is
    // what counts as success here.
    return sysError == 0 ? ADEC_OK : ADEC_E_OPEN;
}

// Opens the file with `dec` and fills the record; on failure the record is zeros.
int ReadRecord(const char* path, CAdec& dec, TMetaData& meta, uint32_t* flags, int& sysError) {
    std::memset(&meta, 0, sizeof meta);
    if (const int rc = CheckInput(path, sysError); rc != ADEC_OK) return rc;
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // failure. If Open fails and errno is still 0, EIO stands in for it.
    errno = 0;
    if (!dec.Open(path)) {
        sysError = errno != 0 ? errno : EIO;
        return ADEC_E_OPEN;
    }
    const uint32_t found = adec::facade::FillMetaDataWithFlags(dec, &meta);
    if (!FormatKnown(meta)) {
        // Wipes what was filled in so far, so the caller sees either a complete record or zeros.
        std::memset(&meta, 0, sizeof meta);
        return ADEC_E_FORMAT;
    }
    if (std::strlen(path) >= sizeof meta.FilePath) meta.FilePath[0] = '\0';  // a cut path would name another file
    // Written on success only; the caller sets its own value beforehand.
    if (flags != nullptr) *flags = found;
    return ADEC_OK;
}

// A decode's result: malloc'd PCM (handed to the caller or freed here) and its format.
struct Decoded {
    Decoded() = default;
    // Copying is ruled out because two owners of the same pointer would free it twice.
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { std::free(data); }

    uint8_t* data = nullptr;
    size_t bytes = 0;
    int channels = 0;
    int rate = 0;
    WavFormat format{};
};

// What the caller asked for: 0 and 0 for the whole file, else a stretch of whole seconds from 1 on.
bool ValidRequest(uint32_t flags, int32_t first, int32_t seconds) {
    // Bits other than ADEC_DECODE_MONO are refused rather than ignored. For the stretch, (0, 0)
    // and (3, 5) are accepted, while (0, 5) and (3, 0) are not.
    if ((flags & ~static_cast<uint32_t>(ADEC_DECODE_MONO)) != 0) return false;
    return (first == 0 && seconds == 0) || (first >= 1 && seconds >= 1);
}

// Takes the decoder's buffer over instead of copying it. This works because block data and
// Decoded::data are both released with std::free.
int DecodeOneChannel(CAdec& dec, const TMetaData& meta, int32_t first, int32_t seconds, Decoded& out) {
    tDataBlock* block = first == 0 ? dec.DecodeToMemory() : dec.DecodeToMemory_partly(first, seconds);
    // Fewer than two bytes do not hold a single 16-bit sample.
    if (block == nullptr || block->Data == nullptr || block->Length < 2) {
        FreeDataBlock(block);
        return ADEC_E_DAMAGED;
    }
    out.data = block->Data;
    // Drops an odd last byte, so 7 bytes count as 6.
    out.bytes = static_cast<size_t>(block->Length) & ~size_t{1};
    // Detached first, so that FreeDataBlock deletes only the block and the samples stay with
    // `out`.
    block->Data = nullptr;
    FreeDataBlock(block);
    out.channels = 1;
    out.rate = meta.SampleRate;
    out.format = adec::api::PlainFormat16(1, meta.SampleRate);
    return ADEC_OK;
}

// Reads exactly n bytes or returns false. A single pread may deliver less, so the loop goes on
// from where it stopped; an interrupted call is repeated, and the end of the file counts as
// failure. The descriptor's own offset is not moved.
bool ReadAt(int fd, void* to, size_t n, off_t at) {
    auto* p = static_cast<uint8_t*>(to);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        at += got;
    }
    return true;
}

// Every channel, as the format's whole-file WAV decode gives them, read back from memory.
int DecodeEveryChannel(CAdec& dec, int32_t first, int32_t seconds, Decoded& out, int& sysError) {
    // An anonymous file in memory: the WAV decode needs a path to write to, and this gives it one
    // without leaving anything on disk.
    const int fd = ::memfd_create("adec-pcm", MFD_CLOEXEC);
    if (fd < 0) {
        sysError = errno;
        return ADEC_E_NO_MEMORY;
    }
    // Closes the descriptor on each return below and also when an exception passes through, which
    // frees the memory file.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // Opening this path reaches the same memory file, so what DecodeToFile writes there can be
    // read back through fd.
    const std::string sink = "/proc/self/fd/" + std::to_string(fd);
    // Success is judged by what was written: the size, the RIFF header and the chunks are checked
    // below.
    dec.DecodeToFile(sink.c_str());
    struct stat st {};
    if (::fstat(fd, &st) != 0) return ADEC_E_DAMAGED;
    const auto size = static_cast<uint64_t>(st.st_size);
    uint8_t head[kRiffHeader];
    // The size is tested first, so the header is read and compared only when it is all there.
    if (size < kRiffHeader || !ReadAt(fd, head, sizeof head, 0) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return ADEC_E_DAMAGED;
    }
    uint64_t at = kRiffHeader, dataAt = 0, dataSize = 0;
    bool haveFormat = false;
    // Walks the chunks until the data chunk or until no whole chunk header is left. The offsets
    // are 64-bit and the lengths 32-bit, so a huge length ends the loop instead of wrapping
    // around.
    while (at + kChunkHeader <= size) {
        uint8_t chunk[kChunkHeader];
        if (!ReadAt(fd, chunk, sizeof chunk, static_cast<off_t>(at))) return ADEC_E_DAMAGED;
        const uint64_t length = adec::util::GetLE32(chunk + 4);
        at += kChunkHeader;
        // A format chunk outside these lengths is passed over like an unknown chunk, and the
        // decode then fails for want of a format.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16 && length <= kMaxFormatChunk) {
            if (!ReadAt(fd, out.format.bytes, static_cast<size_t>(length), static_cast<off_t>(at))) return ADEC_E_DAMAGED;
            out.format.size = static_cast<size_t>(length);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataAt = at;
            // The header may claim more than the file holds, so the length is cut to what is
            // there. The loop condition keeps `at` within size, so the subtraction cannot wrap.
            dataSize = std::min(length, size - at);
            // The walk stops here, so the format chunk has to come before the data chunk.
            break;
        }
        // Chunks start at even offsets: a length of 5 moves on by 6.
        at += length + (length & 1);
    }
    // dataAt can mean "not found" when 0, because a real data chunk starts at byte 20 at the
    // earliest.
    if (!haveFormat || dataAt == 0) return ADEC_E_DAMAGED;
    out.channels = adec::util::GetLE16(out.format.bytes + 2);
    // A rate of 2^31 or more turns negative in the cast and is refused by the next check.
    out.rate = static_cast<int>(adec::util::GetLE32(out.format.bytes + 4));
    if (out.channels <= 0 || out.rate <= 0) return ADEC_E_DAMAGED;
    // Two bytes per sample and channel, so 4 for stereo.
    const uint64_t frameBytes = 2 * static_cast<uint64_t>(out.channels);
    // Cuts an incomplete last frame: with stereo, 10 bytes become 8.
    uint64_t begin = 0, end = dataSize - dataSize % frameBytes;
    // Seconds count from 1. For 44100 Hz stereo a second is 176400 bytes, so first 3 with seconds
    // 2 gives the bytes from 352800 up to 705600. Both ends are clamped to the audio, so a stretch
    // running past the end comes out shorter.
    if (first != 0) {
        const uint64_t perSecond = frameBytes * static_cast<uint64_t>(out.rate);
        begin = std::min(end, perSecond * static_cast<uint64_t>(first - 1));
        end = std::min(end, begin + perSecond * static_cast<uint64_t>(seconds));
    }
    // Reached with no audio at all or with a first second beyond the end. It also keeps malloc
    // below from being asked for 0 bytes.
    if (end <= begin) return ADEC_E_DAMAGED;
    out.bytes = static_cast<size_t>(end - begin);
    out.data = static_cast<uint8_t*>(std::malloc(out.bytes));
    if (out.data == nullptr) return ADEC_E_NO_MEMORY;
    // On failure the buffer stays with `out`, whose destructor frees it.
    if (!ReadAt(fd, out.data, out.bytes, static_cast<off_t>(dataAt + begin))) return ADEC_E_DAMAGED;
    return ADEC_OK;
}

// Checks the request before the file is touched, then fills the record, then decodes.
int DecodeImpl(const char* path, uint32_t flags, int32_t first, int32_t seconds, TMetaData* metaOut, Decoded& out,
               int& sysError) {
    if (!ValidRequest(flags, first, seconds)) return ADEC_E_ARGUMENT;
    CAdec dec;
    TMetaData meta;
    int rc = ReadRecord(path, dec, meta, nullptr, sysError);
    if (rc == ADEC_OK) {
        rc = (flags & ADEC_DECODE_MONO) != 0 ? DecodeOneChannel(dec, meta, first, seconds, out)
                                             : DecodeEveryChannel(dec, first, seconds, out, sysError);
    }
    // Copied on failure too: zeros when the record could not be read, but the full record when
    // only the decode failed. A refused request returns earlier and leaves the caller's record as
    // it was.
    if (metaOut != nullptr) *metaOut = meta;
    return rc;
}

// Hands the samples to the caller. DecodeExport passes the same object as `d` and `owner`, so the
// pointer must be read from `d` before owner.data is cleared. 352800 bytes of stereo give 88200
// frames. Channels must not be 0, which both decode paths ensure.
int ToPcmBlock(const Decoded& d, TPcmBlock* pcm, Decoded& owner) {
    pcm->Samples = reinterpret_cast<int16_t*>(d.data);
    pcm->FrameCount = static_cast<int64_t>(d.bytes / (2 * static_cast<size_t>(d.channels)));
    pcm->SampleRate = d.rate;
    pcm->Channels = d.channels;
    owner.data = nullptr;  // now the caller's
    return ADEC_OK;
}

// The path must be non-null and end with a zero unit, as its length is found by scanning.
std::string NarrowPath(const adec_char16* path) {
    const auto* p = reinterpret_cast<const char16_t*>(path);
    return adec::platform::Utf16ToUtf8String(std::u16string_view(p, std::char_traits<char16_t>::length(p)));
}

// Runs one export body: no exception leaves it, a failure of memory is told apart.
template <typename Body>
int Guard(int* sysErrno, Body body) {
    int sysError = 0;
    int rc;
    try {
        rc = body(sysError);
    } catch (const std::bad_alloc&) {
        rc = ADEC_E_NO_MEMORY;
    } catch (...) {
        rc = ADEC_E_DAMAGED;
    }
    // An allocation failure brings no system reason of its own; one set by the body, as by
    // memfd_create, is kept.
    if (rc == ADEC_E_NO_MEMORY && sysError == 0) sysError = ENOMEM;
    // A success reports 0 even if the body left a value behind.
    Put(sysErrno, rc == ADEC_OK ? 0 : sysError);
    return rc;
}

int ReadMetaDataImpl(const char* path, TMetaData* meta, TMetaDataExt* ext, int& sysError) {
    DiagnosticPath scope(path);
    CAdec dec;
    uint32_t flags = 0;
    const int rc = ReadRecord(path, dec, *meta, &flags, sysError);
    // StructSize is set by the caller and says how much memory it has. A structure too small to
    // hold the fields before Reserved is left untouched, and that does not change the result.
    if (ext != nullptr && ext->StructSize >= offsetof(TMetaDataExt, Reserved)) {
        const uint32_t size = ext->StructSize;
        // Clears no more than the caller's size or this build's structure, whichever is smaller,
        // so callers with a shorter or longer structure both work.
        std::memset(ext, 0, std::min<size_t>(size, sizeof *ext));
        // The memset has wiped it, so the caller's value is put back.
        ext->StructSize = size;
        ext->SourceBitsPerSample = 0;  // the formats read today are lossy
        ext->Flags = rc == ADEC_OK ? flags : 0;
    }
    return rc;
}

int DecodeExport(const char* path, uint32_t flags, int32_t first, int32_t seconds, TMetaData* meta, TPcmBlock* pcm,
                 int& sysError) {
    DiagnosticPath scope(path);
    // Cleared before anything can fail, so after an error Samples is null and FrameCount 0.
    std::memset(pcm, 0, sizeof *pcm);
    Decoded d;
    const int rc = DecodeImpl(path, flags, first, seconds, meta, d, sysError);
    // On failure `d` still owns whatever was decoded and frees it on return.
    return rc == ADEC_OK ? ToPcmBlock(d, pcm, d) : rc;
}

int DecodeToWavExport(const char* path, const char* wavPath, uint32_t flags, int32_t first, int32_t seconds,
                      TMetaData* meta, int& sysError) {
    DiagnosticPath scope(path);
    // Checked before decoding, so the source is not overwritten by its own output.
    if (adec::api::SameFile(path, wavPath)) {
        if (meta != nullptr) std::memset(meta, 0, sizeof *meta);
        return ADEC_E_SAME_FILE;
    }
    Decoded d;
    const int rc = DecodeImpl(path, flags, first, seconds, meta, d, sysError);
    if (rc != ADEC_OK) return rc;
    // The samples are only lent to the writer; `d` frees them after the write.
    return adec::api::WriteWavOutput(path, wavPath, d.format, std::span<const uint8_t>(d.data, d.bytes), sysError);
}

int UpdateNarrowImpl(const TMetaData* meta, uint32_t fields, int& sysError) {
    char path[adec::facade::kPathBytes];
    if (!adec::facade::CopyPathField(meta->FilePath, path)) {
        // The path field holds no path that can be copied whole, so this reason is given without
        // asking the system.
        sysError = ENAMETOOLONG;
        return ADEC_E_OPEN;
    }
    DiagnosticPath scope(path);
    if (const int rc = CheckInput(path, sysError); rc != ADEC_OK) return rc;
    CAdec dec;
    errno = 0;
    if (!dec.Open(path)) {
        sysError = errno != 0 ? errno : EIO;
        return ADEC_E_OPEN;
    }
    // A file the library cannot read gets no tags (UpdateFile would write them into any file).
    TMetaData probe;
    dec.FillMetaData(&probe);
    // Comes before the test of the field mask, so an unreadable format is reported even when no
    // field is asked for.
    if (!FormatKnown(probe)) return ADEC_E_FORMAT;
    if ((fields & ADEC_FIELD_ALL) == 0) return ADEC_OK;  // nothing asked for, nothing written
    // The result is dropped on purpose: the value taken after a failed update should stem from the
    // write, not from an earlier step.
    adec::platform::TakeSystemError();
    if (dec.UpdateTag_Fields(meta, fields)) return ADEC_OK;
    sysError = adec::platform::TakeSystemError();
    return ADEC_E_WRITE;
}

}  // namespace

extern "C" {

ADEC_API int AdecSetDiagnostics(int mode, AdecDiagnosticFn callback, void* context) {
    return adec::platform::SetDiagnosticRoute(mode, callback, context) ? ADEC_OK : ADEC_E_ARGUMENT;
}

ADEC_API int AdecReadMetaData(const char* path, TMetaData* meta, TMetaDataExt* ext, int* sysErrno) {
    return Guard(sysErrno, [&](int& sysError) {
        // The cast gives both returns the type int, as the lambda's deduced return type must be
        // one and the same.
        if (path == nullptr || meta == nullptr) return static_cast<int>(ADEC_E_ARGUMENT);
        return ReadMetaDataImpl(path, meta, ext, sysError);
    });
}

ADEC_API int AdecReadMetaDataW(const adec_char16* path, TMetaData* meta, TMetaDataExt* ext, int* sysErrno) {
    return Guard(sysErrno, [&](int& sysError) {
        if (path == nullptr || meta == nullptr) return static_cast<int>(ADEC_E_ARGUMENT);
        // The converted path is a temporary that lives until the call returns. It is built inside
        // Guard, so running out of memory here becomes a code as well.
        return ReadMetaDataImpl(NarrowPath(path).c_str(), meta, ext, sysError);
    });
}

ADEC_API int AdecDecode(const char* path, uint32_t flags, int32_t firstSecond, int32_t seconds, TMetaData* meta,
                        TPcmBlock* pcm, int* sysErrno) {
    return Guard(sysErrno, [&](int& sysError) {
        if (path == nullptr || pcm == nullptr) return static_cast<int>(ADEC_E_ARGUMENT);
        return DecodeExport(path, flags, firstSecond, seconds, meta, pcm, sysError);
    });
}

ADEC_API int AdecDecodeW(const adec_char16* path, uint32_t flags, int32_t firstSecond, int32_t seconds,
                         TMetaData* meta, TPcmBlock* pcm, int* sysErrno) {
    return Guard(sysErrno, [&](int& sysError) {
        if (path == nullptr || pcm == nullptr) return static_cast<int>(ADEC_E_ARGUMENT);
        return DecodeExport(NarrowPath(path).c_str(), flags, firstSecond, seconds, meta, pcm, sysError);
    });
}

ADEC_API int AdecDecodeToWav(const char* path, const char* wavPath, uint32_t flags, int32_t firstSecond,
                             int32_t seconds, TMetaData* meta, int* sysErrno) {
    return Guard(sysErrno, [&](int& sysError) {
        if (path == nullptr || wavPath == nullptr) return static_cast<int>(ADEC_E_ARGUMENT);
        return DecodeToWavExport(path, wavPath, flags, firstSecond, seconds, meta, sysError);
    });
}

ADEC_API int AdecDecodeToWavW(const adec_char16* path, const adec_char16* wavPath, uint32_t flags,
                              int32_t firstSecond, int32_t seconds, TMetaData* meta, int* sysErrno) {
    return Guard(sysErrno, [&](int& sysError) {
        if (path == nullptr || wavPath == nullptr) return static_cast<int>(ADEC_E_ARGUMENT);
        // Both temporaries last for the whole call, so the pointers stay valid while the output is
        // written.
        return DecodeToWavExport(NarrowPath(path).c_str(), NarrowPath(wavPath).c_str(), flags, firstSecond, seconds,
                                 meta, sysError);
    });
}

ADEC_API int UpdateFileExA(const TMetaData* meta, uint32_t fields, int* sysErrno) {
    return Guard(sysErrno, [&](int& sysError) {
        if (meta == nullptr) return static_cast<int>(ADEC_E_ARGUMENT);
        return UpdateNarrowImpl(meta, fields, sysError);
    });
}

ADEC_API int UpdateFileA(const TMetaData* meta) {
    // UpdateFile's results: 0 written, 1 cannot be opened, 2 not written
    const int rc = UpdateFileExA(meta, ADEC_FIELD_ALL, nullptr);
    // Every other failure becomes 2, including a file whose format is not recognised
    // (ADEC_E_FORMAT).
    return rc == ADEC_OK ? 0 : (rc == ADEC_E_OPEN || rc == ADEC_E_ARGUMENT ? 1 : 2);
}

}  // extern "C"
