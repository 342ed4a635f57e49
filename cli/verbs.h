#pragma once
// The verbs of the adec program. Each takes the arguments after its name and returns the exit
// status: 0 success, 1 a file failed, 2 the command line was wrong.
#include <string>

#include "adec.h"
#include "options.h"

namespace adec_cli {

int InfoVerb(const Args& args);
int IndexVerb(const Args& args);
int DecodeVerb(const Args& args);
int WaveVerb(const Args& args);
int DbVerb(const Args& args);

// Prints "adec VERB: message" on standard error and returns 2.
int UsageError(const char* verb, const std::string& message);

// A zeroed TMetaData whose FilePath holds the path; false when it does not fit the field.
bool RecordFor(const std::string& path, TMetaData& meta);

// True when FillMetaData found the four format fields that decoding needs.
bool FormatKnown(const TMetaData& meta);

// Opens `path` and fills `meta`; on failure returns false with the reason in `error`.
bool ReadRecord(const std::string& path, CAdec& dec, TMetaData& meta, std::string& error);

// Prints one result object, indented when asked.
void PrintJson(const std::string& json, bool pretty);

}  // namespace adec_cli
