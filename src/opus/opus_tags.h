#pragma once
// The record's tag fields from an Opus comment header.
#include <opusfile.h>

#include "adec.h"

namespace adec::opus {

void FillTags(const OpusTags* tags, TMetaData* meta);

}  // namespace adec::opus
