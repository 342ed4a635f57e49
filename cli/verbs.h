#pragma once
// The verbs of the adec program. Each runs on its parsed command line and returns the exit
// status: 0 success, 1 a file failed, 2 the command line was wrong.
#include <string>

#include "adec.h"
#include "options.h"

namespace adec_cli {

const Verb& InfoVerb();
const Verb& IndexVerb();
const Verb& DecodeVerb();
const Verb& WaveVerb();
const Verb& TagVerb();
const Verb& DbVerb();

// Prints "adec VERB: message (adec VERB --help)" on standard error and returns 2.
int UsageError(const char* verb, const std::string& message);

// Prints "adec VERB: message" on standard error.
void Warn(const char* verb, const std::string& message);

// Prints "adec VERB: PATH: what" on standard error and returns 1, the status of a failed file.
int FileFailed(const char* verb, const std::string& path, const std::string& what);

// A zeroed TMetaData whose FilePath holds the path; false when it does not fit the field.
bool RecordFor(const std::string& path, TMetaData& meta);

// Reads the metadata record of `path` (no decoding); on failure returns false with the reason.
// `ext` (may be null) receives what the library tells beside the record.
bool ReadRecord(const std::string& path, TMetaData& meta, std::string& error, TMetaDataExt* ext = nullptr);

// What an input failure of the library (an ADEC_E_... result) means for the file, in words:
// the system's reason when it cannot be opened ("a dangling link" too), and for a file in no
// format the library reads, what it looks like when its first bytes name another format than
// its extension.
std::string InputFailure(const std::string& path, int rc, int sysErrno);

// For an input that is a pipe, socket or device, which the exports without result codes would
// wait on: the failure to report; else "".
std::string NotSeekable(const std::string& path);

// The same for the exports that answer only "failed": the file is looked at again.
std::string ReadFailure(const std::string& path);

// For a file read as the format its extension names while its first bytes show another:
// "FILE: it looks like an Ogg file, but its extension names MP3 (read as MP3)"; else "".
std::string MisnamedWarning(const std::string& path);

// Prints one result object, indented when asked; false when standard output failed.
bool PrintJson(const std::string& json, bool pretty);

}  // namespace adec_cli
