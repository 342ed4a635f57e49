#include "mp3/mp3_branch.h"

#include "mp3/mp3_tags.h"
#include "util/data_block.h"

// Not built yet: every operation reports an unreadable file.
namespace adec::mp3 {

void FillMetaData(const char*, TMetaData*) {}
bool UpdateTag(const char* path, const TMetaData* meta) { return WriteTags(path, meta); }
int DecodeToFile(const char*, const char*) { return 1; }
int DecodeToFile_Mono(const char*, const char*) { return 1; }
tDataBlock* DecodeToMemory(const char*) { return util::NewDataBlock(); }
tDataBlock* DecodeToMemory_partly(const char*, int, int) { return util::NewDataBlock(); }

}  // namespace adec::mp3
