#pragma once
// The quality class of a file's encoding (1 low, 2 medium, 3 high) from its format fields.
#include "adec.h"

namespace adec::facade {

// Stores the class in meta->QualityClass and returns it. For an unknown CodecType nothing
// is stored and the current QualityClass is returned.
int ClassifyQuality(TMetaData* meta);

}  // namespace adec::facade
