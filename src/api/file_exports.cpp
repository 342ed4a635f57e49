// The exports that take a path: the metadata record alone, decodes to memory and to WAV
// files, tag updates from the UTF-8 record and the diagnostics switch. Each tells the
// cause of a failure apart (ADEC_E_...) and hands the system's reason to the caller.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "adec.h"
#include "api/output_place.h"
#include "branch/format_branch.h"
#include "facade/path_calls.h"
#include "facade/record_convert.h"
#include "platform/error_report.h"
#include "platform/utf.h"

namespace {

using adec::platform::DiagnosticPath;

void Put(int* out, int value) {
    if (out != nullptr) *out = value;
}

bool FormatKnown(const TMetaData& meta) {
    return meta.Bitrate != 0 && meta.BitsPerSample != 0 && meta.Channels != 0 && meta.SampleRate != 0;
}

// ADEC_OK, or ADEC_E_OPEN with the reason: the path must open for reading and be a file the
// readers can seek in; a folder is EISDIR, a pipe, socket or character device (which would
// block or never end) ESPIPE.
int CheckInput(const char* path, int& sysError) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        sysError = errno;
        return ADEC_E_OPEN;
    }
    struct stat st {};
    const int statError = ::fstat(fd, &st) == 0 ? 0 : errno;
    ::close(fd);
    if (statError != 0) {
        sysError = statError;
    } else if (S_ISDIR(st.st_mode)) {
        sysError = EISDIR;
    } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)) {
        sysError = ESPIPE;
    }
    return sysError == 0 ? ADEC_OK : ADEC_E_OPEN;
}

// Fills the record (and the facts beside it) of a file that opens; on failure the record is zeros.
int ReadRecord(const char* path, TMetaData& meta, adec::branch::StreamFacts* facts, int& sysError) {
    std::memset(&meta, 0, sizeof meta);
    if (const int rc = CheckInput(path, sysError); rc != ADEC_OK) return rc;
    adec::facade::FillMetaData(path, &meta, facts);
    if (!FormatKnown(meta)) {
        std::memset(&meta, 0, sizeof meta);
        return ADEC_E_FORMAT;
    }
    if (std::strlen(path) >= sizeof meta.FilePath) meta.FilePath[0] = '\0';  // a cut path would name another file
    return ADEC_OK;
}

// What the caller asked for: 0 and 0 for the whole file, else a stretch of whole seconds from 1 on.
bool ValidRequest(uint32_t flags, int32_t first, int32_t seconds) {
    if ((flags & ~static_cast<uint32_t>(ADEC_DECODE_MONO)) != 0) return false;
    return (first == 0 && seconds == 0) || (first >= 1 && seconds >= 1);
}

adec::branch::DecodeRequest RequestOf(uint32_t flags, int32_t first, int32_t seconds, const char* wavPath) {
    adec::branch::DecodeRequest request;
    request.mono = (flags & ADEC_DECODE_MONO) != 0;
    request.stretch = first != 0;
    request.firstSecond = first != 0 ? first : 1;
    request.lengthSeconds = first != 0 ? seconds : -1;
    request.wavPath = wavPath;
    return request;
}

// A decode's block and format, the block released unless handed on.
struct Decoded {
    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { FreeDataBlock(result.block); }
    adec::branch::DecodeResult result;
};

// The cause of a decode that did not deliver, once the record was read: memory that ran out
// (the PCM buffer notes it), an output that could not be written, or else a damaged stream.
int DecodeFailure(const adec::branch::DecodeResult& r, int& sysError) {
    const int noted = adec::platform::TakeSystemError();
    if (noted == ENOMEM) return ADEC_E_NO_MEMORY;
    if (r.status == adec::branch::DecodeStatus::kNotWritten) {
        sysError = noted;
        return ADEC_E_WRITE;
    }
    return ADEC_E_DAMAGED;
}

int DecodeExport(const char* path, uint32_t flags, int32_t first, int32_t seconds, TMetaData* metaOut, TPcmBlock* pcm,
                 int& sysError) {
    DiagnosticPath scope(path);
    std::memset(pcm, 0, sizeof *pcm);
    if (!ValidRequest(flags, first, seconds)) return ADEC_E_ARGUMENT;
    TMetaData meta;
    int rc = ReadRecord(path, meta, nullptr, sysError);
    if (metaOut != nullptr) *metaOut = meta;
    if (rc != ADEC_OK) return rc;
    Decoded d;
    adec::platform::TakeSystemError();
    d.result = adec::facade::Decode(path, RequestOf(flags, first, seconds, nullptr));
    const auto& r = d.result;
    const int channels = (flags & ADEC_DECODE_MONO) != 0 ? 1 : r.format.channels;
    if (r.status != adec::branch::DecodeStatus::kOk || r.block == nullptr || r.block->Data == nullptr ||
        channels <= 0 || r.block->Length < 2 * channels) {
        return r.status == adec::branch::DecodeStatus::kOk ? ADEC_E_DAMAGED : DecodeFailure(r, sysError);
    }
    pcm->Samples = reinterpret_cast<int16_t*>(r.block->Data);  // malloc'd: the caller's, for FreeBuffer
    pcm->FrameCount = r.block->Length / (2 * channels);
    pcm->SampleRate = static_cast<int32_t>(r.format.sampleRate);
    pcm->Channels = channels;
    r.block->Data = nullptr;
    return ADEC_OK;
}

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
    if (rc == ADEC_E_NO_MEMORY && sysError == 0) sysError = ENOMEM;
    Put(sysErrno, rc == ADEC_OK ? 0 : sysError);
    return rc;
}

int ReadMetaDataImpl(const char* path, TMetaData* meta, TMetaDataExt* ext, int& sysError) {
    DiagnosticPath scope(path);
    adec::branch::StreamFacts facts;
    const int rc = ReadRecord(path, *meta, &facts, sysError);
    if (ext != nullptr && ext->StructSize >= offsetof(TMetaDataExt, Reserved)) {
        const uint32_t size = ext->StructSize;
        std::memset(ext, 0, std::min<size_t>(size, sizeof *ext));
        ext->StructSize = size;
        if (rc == ADEC_OK) {
            ext->SourceBitsPerSample = facts.sourceBitsPerSample;
            ext->Flags = facts.durationEstimated ? uint32_t{ADEC_META_DURATION_ESTIMATED} : 0u;
        }
    }
    return rc;
}

int DecodeToWavExport(const char* path, const char* wavPath, uint32_t flags, int32_t first, int32_t seconds,
                      TMetaData* metaOut, int& sysError) {
    DiagnosticPath scope(path);
    if (metaOut != nullptr) std::memset(metaOut, 0, sizeof *metaOut);
    if (!ValidRequest(flags, first, seconds)) return ADEC_E_ARGUMENT;
    if (adec::api::SameFile(path, wavPath)) return ADEC_E_SAME_FILE;
    TMetaData meta;
    int rc = ReadRecord(path, meta, nullptr, sysError);
    if (metaOut != nullptr) *metaOut = meta;
    if (rc != ADEC_OK) return rc;
    adec::api::OutputPlace place;
    if ((rc = place.Open(path, wavPath, sysError)) != ADEC_OK) return rc;
    adec::platform::TakeSystemError();
    Decoded d;
    d.result = adec::facade::Decode(path, RequestOf(flags, first, seconds, place.WritePath()));
    if (d.result.status != adec::branch::DecodeStatus::kOk) return DecodeFailure(d.result, sysError);
    if (d.result.pcmBytes <= 0) return ADEC_E_DAMAGED;  // nothing decoded (a stretch after the end)
    return place.Commit(sysError);
}

int UpdateNarrowImpl(const TMetaData* meta, uint32_t fields, int& sysError) {
    char path[adec::facade::kPathBytes];
    if (!adec::facade::CopyPathField(meta->FilePath, path)) {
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
    if (!FormatKnown(probe)) return ADEC_E_FORMAT;
    if ((fields & ADEC_FIELD_ALL) == 0) return ADEC_OK;  // nothing asked for, nothing written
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
        if (path == nullptr || meta == nullptr) return static_cast<int>(ADEC_E_ARGUMENT);
        return ReadMetaDataImpl(path, meta, ext, sysError);
    });
}

ADEC_API int AdecReadMetaDataW(const adec_char16* path, TMetaData* meta, TMetaDataExt* ext, int* sysErrno) {
    return Guard(sysErrno, [&](int& sysError) {
        if (path == nullptr || meta == nullptr) return static_cast<int>(ADEC_E_ARGUMENT);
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
    return rc == ADEC_OK ? 0 : (rc == ADEC_E_OPEN || rc == ADEC_E_ARGUMENT ? 1 : 2);
}

}  // extern "C"
