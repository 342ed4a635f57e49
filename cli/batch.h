#pragma once
// Runs one job per input file on a pool of threads and prints one JSON result per file.
#include <functional>
#include <string>
#include <vector>

namespace adec_cli {

// What one file gave: a JSON object, and for a failure the message for standard error.
struct FileResult {
    std::string json;
    std::string error;    // empty when the file succeeded
    std::string warning;  // for standard error beside a result: "FILE: message", or empty
};

// The error object of a failed file: {"FilePath", "error"[, "result"]}.
FileResult ErrorResult(const std::string& path, const std::string& message, int result = 0);

struct BatchOptions {
    unsigned jobs = 0;       // 0: one per core
    bool unordered = false;  // print results as they finish, not in input order
    bool pretty = false;
};

// The files named on the command line, with every folder replaced by the music files under
// it (recursively, by extension, sorted by path; links to folders are followed). Folders that
// cannot be read, links that loop and folders without music files are reported in `problems`.
std::vector<std::string> CollectInputs(const std::vector<std::string>& args, std::vector<std::string>& problems);

// True when the path's extension is one the library reads (mp3, aac, m4a, mp4, ogg, oga, opus).
bool IsMusicFile(const std::string& path);

// Runs `job` over every file and prints the results on standard output; errors go to standard
// error as "adec VERB: FILE: message", and on a terminal a progress line and a last summary
// line too. A file that is the standard output is refused; the batch stops when standard
// output cannot be written. Returns the number of files that failed.
size_t RunBatch(const char* verb, const std::vector<std::string>& files, const BatchOptions& options,
                const std::function<FileResult(const std::string&)>& job);

}  // namespace adec_cli
