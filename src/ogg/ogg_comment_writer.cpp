#include "ogg/ogg_branch.h"

namespace adec::ogg {

// Rewriting the comment header is not built yet.
bool UpdateTag(const char*, const TMetaData*) { return false; }

}  // namespace adec::ogg
