#pragma once
// The record's tag fields from an Opus comment header.
#include <string_view>
#include <vector>

#include <opusfile.h>

#include "adec.h"

namespace adec::opus {

void FillTags(const OpusTags* tags, TMetaData* meta);
// From the comments ("KEY=value") as they lie in the header.
void FillTags(std::vector<std::string_view> comments, TMetaData* meta);

}  // namespace adec::opus
