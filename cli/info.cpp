// The info verb: the metadata record of each file.
#include "batch_verb.h"
#include "json.h"
#include "verbs.h"

namespace adec_cli {
namespace {

// Called once per path by the batch runner. A read failure becomes that path's own error result
// instead of ending the run.
FileResult InfoOf(const std::string& path) {
    TMetaData meta;
    TMetaDataExt ext{};
    // The size must be set before ReadRecord gets the struct; the other members start at zero.
    ext.StructSize = sizeof ext;
    std::string error;
    if (!ReadRecord(path, meta, error, &ext)) return ErrorResult(path, error);
    JsonObject obj;
    AddMetaData(obj, meta);
    // Added after the shared metadata, so it is the last member of the object.
    obj.Add("SourceBitsPerSample", ext.SourceBitsPerSample);
    return {obj.Str(), "", MisnamedWarning(path)};
}

int Run(const ParsedArgs& parsed) { return RunBatchVerb("info", parsed, InfoOf); }

}  // namespace

const Verb& InfoVerb() {
    static const Verb verb{"info", "FILE|FOLDER...",
                           "Prints each file's metadata record as one JSON object per line, in input order. Folders "
                           "are searched recursively (links to folders followed) for .mp3 .aac .m4a .mp4 .ogg .oga "
                           ".flac .opus files, sorted by path.",
                           BatchOptionList(), Run};
    return verb;
}

}  // namespace adec_cli
