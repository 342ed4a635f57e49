/*
 * Turns a parsed command line into a batch run and an exit status. BatchSetup checks the options,
 * collects the files and prints path problems before any job starts; RunBatchVerb then hands
 * everything to RunBatch and merges both outcomes.
 */
#include "batch_verb.h"

#include <cstdio>

#include "verbs.h"

namespace adec_cli {
namespace {

// The batch options and the input files of a parsed command line; false after a usage error.
bool BatchSetup(const char* verb, const ParsedArgs& parsed, BatchOptions& options, std::vector<std::string>& files,
                int& status) {
    // Set first, so that each early return below leaves the usage status in place.
    status = 2;
    if (parsed.positional.empty()) return UsageError(verb, "no file or folder given"), false;
    // Stays 0 when --jobs is absent, which RunBatch takes as one per core; a typed 0 is refused by
    // the range.
    long long jobs = 0;
    if (const std::string* text = parsed.Value("--jobs"); text != nullptr && !ParseInt(*text, 1, 1024, jobs)) {
        return UsageError(verb, "--jobs takes a number from 1 to 1024"), false;
    }
    options.jobs = static_cast<unsigned>(jobs);
    options.unordered = parsed.Has("--unordered");
    options.pretty = parsed.Has("--pretty");
    std::vector<std::string> problems;
    files = CollectInputs(parsed.positional, problems);
    for (const auto& p : problems) std::fprintf(stderr, "adec %s: %s\n", verb, p.c_str());
    status = problems.empty() ? 0 : 1;
    return true;
}

}  // namespace

std::vector<Option> BatchOptionList() {
    return {{"--jobs", 'j', "N", "works on N files at once (1 to 1024; default: one per core)"},
            {"--unordered", 'u', "", "prints each result as it is ready, not in input order"},
            {"--pretty", 'p', "", "lays the JSON out over indented lines"}};
}

int RunBatchVerb(const char* verb, const ParsedArgs& parsed, const std::function<FileResult(const std::string&)>& job) {
    BatchOptions options;
    std::vector<std::string> files;
    int status = 0;
    if (!BatchSetup(verb, parsed, options, files, status)) return status;
    const size_t failures = RunBatch(verb, files, options, job);
    // Without failed files the setup status stands, so an unreadable folder still gives 1.
    return failures == 0 ? status : 1;
}

}  // namespace adec_cli
