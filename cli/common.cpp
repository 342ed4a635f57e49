#include <cstdio>
#include <cstring>

#include "json.h"
#include "verbs.h"

namespace adec_cli {

int UsageError(const char* verb, const std::string& message) {
    std::fprintf(stderr, "adec %s: %s (adec %s --help)\n", verb, message.c_str(), verb);
    return 2;
}

bool RecordFor(const std::string& path, TMetaData& meta) {
    std::memset(&meta, 0, sizeof meta);
    if (path.size() >= sizeof meta.FilePath || path.find('\0') != std::string::npos) return false;
    std::memcpy(meta.FilePath, path.c_str(), path.size() + 1);
    return true;
}

bool FormatKnown(const TMetaData& m) {
    return m.Bitrate != 0 && m.BitsPerSample != 0 && m.Channels != 0 && m.SampleRate != 0;
}

bool ReadRecord(const std::string& path, CAdec& dec, TMetaData& meta, std::string& error, TStreamFacts* facts) {
    if (!RecordFor(path, meta)) {
        error = "path too long";
    } else if (!dec.Open(path.c_str())) {
        error = "cannot open file";
    } else {
        dec.FillMetaData_Facts(&meta, facts);
        if (FormatKnown(meta)) return true;
        error = "not a readable audio file";
    }
    return false;
}

void PrintJson(const std::string& json, bool pretty) {
    std::printf("%s\n", (pretty ? Pretty(json) : json).c_str());
    std::fflush(stdout);
}

}  // namespace adec_cli
