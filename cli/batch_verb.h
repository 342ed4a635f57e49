#pragma once
// The command-line side of a batch verb: --jobs, --unordered, --pretty and the inputs.
#include <functional>
#include <set>
#include <string>

#include "batch.h"
#include "options.h"

namespace adec_cli {

std::set<std::string> BatchValueOptions();
std::set<std::string> BatchFlagOptions();

// Runs `job` over the files and folders of the parsed line. Exit status: 0 every file
// succeeded, 1 some failed (or a folder could not be read), 2 the line was wrong.
int RunBatchVerb(const char* verb, const ParsedArgs& parsed, const std::function<FileResult(const std::string&)>& job);

}  // namespace adec_cli
