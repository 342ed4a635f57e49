#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "adec.h"
#include "facade/branch_table.h"

namespace {

using adec::branch::DecodeRequest;
using adec::facade::BranchEntry;
using adec::facade::BranchFor;
using adec::facade::EndsWithLetters;

char* CopyPath(const char* path) {
    if (path == nullptr) return nullptr;
    size_t n = std::strlen(path) + 1;
    auto* copy = new char[n];
    std::memcpy(copy, path, n);
    return copy;
}

// A whole decode to a WAV file, by the branch's result rule.
int DecodeFile(const char* path, const char* outPath, bool mono) {
    const BranchEntry& entry = BranchFor(path);
    return adec::branch::FileResultOf(entry.fileResult, entry.branch->Decode(path, DecodeRequest{mono, false, 1, -1, outPath}));
}

// A one-channel decode to memory, by the branch's result rule.
tDataBlock* DecodeBlock(const char* path, const DecodeRequest& request) {
    const BranchEntry& entry = BranchFor(path);
    adec::branch::DecodeResult result = entry.branch->Decode(path, request);
    return adec::branch::BlockResultOf(entry.blockResult, result);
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

// The three-letter rules of the branch table, kept for the class's layout.
bool CAdec::extensionIs(const char* upper3) const { return EndsWithLetters(Path, upper3); }
bool CAdec::isAAC() const { return extensionIs("AAC") || extensionIs("M4A") || extensionIs("MP4"); }
bool CAdec::isMP3() const { return extensionIs("MP3"); }
bool CAdec::isOGG() const { return extensionIs("OGG"); }

// Every operation asks the branch table once for the path's branch. An object without a path
// is a caller error: the operation does nothing and returns false, 0 or no block.
void CAdec::FillMetaData(TMetaData* meta) {
    if (meta == nullptr) return;
    std::memset(meta, 0, sizeof *meta);
    if (Path == nullptr) return;
    BranchFor(Path).branch->FillMetaData(Path, meta, nullptr);
}

bool CAdec::UpdateTag(const TMetaData* meta) { return UpdateTag_Fields(meta, ADEC_FIELD_ALL); }

bool CAdec::UpdateTag_Fields(const TMetaData* meta, uint32_t fields) {
    if (meta == nullptr || Path == nullptr) return false;
    return BranchFor(Path).branch->UpdateTag(Path, meta, fields);
}

int CAdec::DecodeToFile(const char* outPath) {
    if (outPath == nullptr || Path == nullptr) return 0;
    return DecodeFile(Path, outPath, false);
}

int CAdec::DecodeToFile_Mono(const char* outPath) {
    if (outPath == nullptr || Path == nullptr) return 0;
    return DecodeFile(Path, outPath, true);
}

tDataBlock* CAdec::DecodeToMemory() {
    if (Path == nullptr) return nullptr;
    return DecodeBlock(Path, DecodeRequest{true, false, 1, -1, nullptr});
}

tDataBlock* CAdec::DecodeToMemory_partly(int firstSecond, int lengthSeconds) {
    if (Path == nullptr) return nullptr;
    return DecodeBlock(Path, DecodeRequest{true, true, firstSecond, lengthSeconds, nullptr});
}
