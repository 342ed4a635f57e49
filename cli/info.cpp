// The info verb: the metadata record of each file.
#include "batch_verb.h"
#include "json.h"
#include "verbs.h"

namespace adec_cli {
namespace {

FileResult InfoOf(const std::string& path) {
    CAdec dec;
    TMetaData meta;
    TStreamFacts facts;
    std::string error;
    if (!ReadRecord(path, dec, meta, error, &facts)) return ErrorResult(path, error);
    JsonObject obj;
    AddMetaData(obj, meta);
    obj.Add("SourceBitsPerSample", facts.SourceBitsPerSample);
    return {obj.Str(), ""};
}

}  // namespace

int InfoVerb(const Args& args) {
    return RunBatchVerb("info", ParseArgs(args, BatchValueOptions(), BatchFlagOptions()), InfoOf);
}

}  // namespace adec_cli
