#pragma once
// The command-line side of a batch verb: --jobs, --unordered, --pretty and the inputs.
#include <functional>
#include <string>
#include <vector>

#include "batch.h"
#include "options.h"

namespace adec_cli {

// The options every batch verb takes.
std::vector<Option> BatchOptionList();

// Runs `job` over the files and folders of the parsed line. Exit status: 0 every file
// succeeded, 1 some failed (or a folder could not be read), 2 the line was wrong.
int RunBatchVerb(const char* verb, const ParsedArgs& parsed, const std::function<FileResult(const std::string&)>& job);

}  // namespace adec_cli
