#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "aac/aac_branch.h"
#include "flac/flac_branch.h"
#include "adec.h"
#include "mp3/mp3_branch.h"
#include "ogg/ogg_branch.h"

namespace {

char* CopyPath(const char* path) {
    if (path == nullptr) return nullptr;
    size_t n = std::strlen(path) + 1;
    auto* copy = new char[n];
    std::memcpy(copy, path, n);
    return copy;
}

// Routes one operation to the branch of the path's format. An object without a path
// is a caller error; the operation then does nothing and returns `none`.
bool IsFlac(const char* path) {
    if (path == nullptr) return false;
    const size_t n = std::strlen(path);
    if (n >= 5 && strcasecmp(path + n - 5, ".flac") == 0) return true;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t page[64] = {};
    const size_t got = std::fread(page, 1, sizeof page, f);
    std::fclose(f);
    // the first packet of the first page: "\x7FFLAC"
    if (got < 28 || std::memcmp(page, "OggS", 4) != 0) return false;
    const size_t body = 27 + page[26];
    return body + 5 <= got && std::memcmp(page + body, "\x7F" "FLAC", 5) == 0;
}

template <typename Result, typename Aac, typename Mp3, typename Ogg, typename Flac>
Result Dispatch(const char* path, bool aac, bool mp3, Result none, Aac onAac, Mp3 onMp3, Ogg onOgg, Flac onFlac) {
    if (path == nullptr) return none;
    if (aac) return onAac();
    if (mp3) return onMp3();
    if (IsFlac(path)) return onFlac();
    return onOgg();
}

}  // namespace

CAdec::CAdec() : Path(nullptr) {}

CAdec::CAdec(const CAdec& other) : Path(CopyPath(other.Path)) {}

CAdec& CAdec::operator=(const CAdec& other) {
    if (this != &other) {
        char* copy = CopyPath(other.Path);
        Clear();
        Path = copy;
    }
    return *this;
}

CAdec::~CAdec() { Clear(); }

void CAdec::Clear() {
    delete[] Path;
    Path = nullptr;
}

bool CAdec::Open(const char* path) {
    Clear();
    if (path == nullptr) return false;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    struct stat st {};
    const bool isFolder = ::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);  // opens, but reads nothing
    std::fclose(f);
    if (isFolder) return false;
    Path = CopyPath(path);
    return true;
}

bool CAdec::extensionIs(const char* upper3) const {
    if (Path == nullptr) return false;
    size_t n = std::strlen(Path);
    if (n < 3) return false;
    for (int i = 0; i < 3; ++i) {
        char c = Path[n - 3 + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper3[i]) return false;
    }
    return true;
}

bool CAdec::isAAC() const { return extensionIs("AAC") || extensionIs("M4A") || extensionIs("MP4"); }
bool CAdec::isMP3() const { return extensionIs("MP3"); }
bool CAdec::isOGG() const { return extensionIs("OGG"); }

void CAdec::FillMetaData(TMetaData* meta) { FillMetaData_Facts(meta, nullptr); }

void CAdec::FillMetaData_Facts(TMetaData* meta, TStreamFacts* facts) {
    if (facts != nullptr) std::memset(facts, 0, sizeof *facts);
    if (meta == nullptr) return;
    std::memset(meta, 0, sizeof *meta);
    if (Path == nullptr) return;
    if (isAAC()) {
        adec::aac::FillMetaData(Path, meta);
        meta->CodecType = ADEC_CODEC_AAC;
    } else if (isMP3()) {
        adec::mp3::FillMetaData(Path, meta);
    } else if (IsFlac(Path)) {
        adec::flac::FillMetaData(Path, meta, facts != nullptr ? &facts->SourceBitsPerSample : nullptr);
        meta->CodecType = ADEC_CODEC_FLAC;
    } else {
        adec::ogg::FillMetaData(Path, meta);
        meta->CodecType = ADEC_CODEC_OGG;
    }
}

bool CAdec::UpdateTag(const TMetaData* meta) { return UpdateTag_Fields(meta, ADEC_FIELD_ALL); }

bool CAdec::UpdateTag_Fields(const TMetaData* meta, uint32_t fields) {
    if (meta == nullptr) return false;
    return Dispatch(
        Path, isAAC(), isMP3(), false, [&] { return adec::aac::UpdateTag(Path, meta, fields); },
        [&] { return adec::mp3::UpdateTag(Path, meta, fields); },
        [&] { return adec::ogg::UpdateTag(Path, meta, fields); },
        [&] { return adec::flac::UpdateTag(Path, meta, fields); });
}

int CAdec::DecodeToFile(const char* outPath) {
    if (outPath == nullptr) return 0;
    return Dispatch(
        Path, isAAC(), isMP3(), 0, [&] { return adec::aac::DecodeToFile(Path, outPath); },
        [&] { return adec::mp3::DecodeToFile(Path, outPath); },
        [&] { return adec::ogg::DecodeToFile(Path, outPath); },
        [&] { return adec::flac::DecodeToFile(Path, outPath); });
}

int CAdec::DecodeToFile_Mono(const char* outPath) {
    if (outPath == nullptr) return 0;
    return Dispatch(
        Path, isAAC(), isMP3(), 0, [&] { return adec::aac::DecodeToFile_Mono(Path, outPath); },
        [&] { return adec::mp3::DecodeToFile_Mono(Path, outPath); },
        [&] { return adec::ogg::DecodeToFile_Mono(Path, outPath); },
        [&] { return adec::flac::DecodeToFile_Mono(Path, outPath); });
}

tDataBlock* CAdec::DecodeToMemory() {
    return Dispatch(
        Path, isAAC(), isMP3(), static_cast<tDataBlock*>(nullptr), [&] { return adec::aac::DecodeToMemory(Path); },
        [&] { return adec::mp3::DecodeToMemory(Path); }, [&] { return adec::ogg::DecodeToMemory(Path); },
        [&] { return adec::flac::DecodeToMemory(Path); });
}

tDataBlock* CAdec::DecodeToMemory_partly(int firstSecond, int lengthSeconds) {
    return Dispatch(
        Path, isAAC(), isMP3(), static_cast<tDataBlock*>(nullptr),
        [&] { return adec::aac::DecodeToMemory_partly(Path, firstSecond, lengthSeconds); },
        [&] { return adec::mp3::DecodeToMemory_partly(Path, firstSecond, lengthSeconds); },
        [&] { return adec::ogg::DecodeToMemory_partly(Path, firstSecond, lengthSeconds); },
        [&] { return adec::flac::DecodeToMemory_partly(Path, firstSecond, lengthSeconds); });
}
