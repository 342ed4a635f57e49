#include "aac/aac_id3.h"

// GAP: the ID3 readers and writers are not in the tree yet; raw AAC files get no tags
// until they are wired in here.
namespace adec::aac {

void ReadId3Tags(const char*, TMetaData*) {}
bool WriteId3Tags(const char*, const TMetaData*) { return false; }

}  // namespace adec::aac
