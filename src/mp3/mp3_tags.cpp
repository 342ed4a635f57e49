#include "mp3/mp3_tags.h"

// Reading and writing ID3 tags is not built yet.
namespace adec::mp3 {

void ReadTags(const char*, TMetaData*) {}
bool WriteTags(const char*, const TMetaData*) { return false; }

}  // namespace adec::mp3
