#include "aac/aac_branch.h"

// Not built yet: every operation reports an unreadable file.
namespace adec::aac {

void FillMetaData(const char*, TMetaData*) {}
bool UpdateTag(const char*, const TMetaData*) { return false; }
int DecodeToFile(const char*, const char*) { return 1; }
int DecodeToFile_Mono(const char*, const char*) { return 1; }
tDataBlock* DecodeToMemory(const char*) { return nullptr; }
tDataBlock* DecodeToMemory_partly(const char*, int, int) { return nullptr; }

}  // namespace adec::aac
