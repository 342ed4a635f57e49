#pragma once
// Every export and CAdec operation on one file, with the checks that hold whatever the file
// holds: a defined result code, no descriptor left open, the time and memory limits, and an
// untouched file after a tag update that failed.
#include <string>

#include "adec.h"

namespace adec_robust {

// The wide record of UpdateFile: path and tags of the narrow one.
TMetaDataW WideRecord(const TMetaData& narrow);

struct Limits {
    double secondsPerCall = 2.0;
    long peakMegabytes = 256;  // checked only without sanitizers (their shadow memory counts too)
};

// Returns the findings as text, empty when every call behaved. `scratch` is an empty folder
// for output files and the copy that the tag update writes.
std::string ExerciseEveryExport(const std::string& path, const std::string& scratch, const Limits& limits);

}  // namespace adec_robust
