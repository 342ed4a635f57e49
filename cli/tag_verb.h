#pragma once
// adec tag: edits the tags of one file through the UpdateFileEx export.
#include <string>
#include <vector>

namespace adec_cli {

extern const char* const kTagUsage;
extern const char* const kTagHelp;
int TagVerb(const std::vector<std::string>& args);

}  // namespace adec_cli
