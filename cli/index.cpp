// The index verb: the content indexer's results for each file, with what produced them.
#include <algorithm>
#include <climits>

#include "batch_verb.h"
#include "json.h"
#include "verbs.h"

namespace adec_cli {
namespace {

// "A,W,F,C": the four indexer parameters; false unless all four are whole numbers.
bool ParseParams(const std::string& text, TIndexParams& params) {
    int32_t* fields[] = {&params.AnalysisMs, &params.WindowMs, &params.FrameMs, &params.CodeSpanMs};
    size_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? text.find(',', at) : text.size();
        long long value = 0;
        if (comma == std::string::npos || !ParseInt(text.substr(at, comma - at), INT32_MIN, INT32_MAX, value)) {
            return false;
        }
        *fields[i] = static_cast<int32_t>(value);
        at = comma + 1;
    }
    return true;
}

// The (code, position) pairs as [[code,position],...].
std::string PairArray(const TCodeList& list) {
    std::string out = "[";
    for (int32_t i = 0; i + 1 < list.Count; i += 2) {
        if (i > 0) out += ",";
        out += "[" + std::to_string(list.Items[i]) + "," + std::to_string(list.Items[i + 1]) + "]";
    }
    return out + "]";
}

const char* IndexFailure(int rc) {
    switch (rc) {
        case 1: return "cannot open or read the file";
        case 2: return "nothing could be decoded";
        case 11: return "no samples";
        case 12: return "band 1 too short for the windows";
        case 13: return "band 2 too short for the windows";
        case 121: return "band 1 is silent";
        case 122: return "band 2 is silent";
        default: return "indexer failure";
    }
}

std::string ParamsJson(const TIndexParams& p) {
    JsonObject obj;
    obj.Add("AnalysisMs", p.AnalysisMs).Add("WindowMs", p.WindowMs).Add("FrameMs", p.FrameMs);
    obj.Add("CodeSpanMs", p.CodeSpanMs);
    return obj.Str();
}

// The stretch the indexer saw: the seconds asked for (the whole file when it is shorter), the
// decoded rate, and the rate after the indexer halves rates above 16000 Hz.
std::string StretchJson(const TMetaData& meta, const TIndexParams& p) {
    const long long asked = std::max(0LL, (static_cast<long long>(p.AnalysisMs) + p.WindowMs) / 1000);
    const long long seconds = meta.Duration > 0 ? std::min<long long>(asked, meta.Duration) : asked;
    JsonObject obj;
    obj.Add("FirstSecond", 1).Add("Seconds", seconds).Add("SampleRate", meta.SampleRate);
    obj.Add("AnalysisRate", meta.SampleRate > 16000 ? meta.SampleRate / 2 : meta.SampleRate);
    return obj.Str();
}

// What produced the codes, so results of different runs and machines can be compared knowingly.
void AddProvenance(JsonObject& obj, const TMetaData& meta, const TIndexParams& params) {
    obj.Add("LibraryVersion", AdecVersion())
        .AddRaw("Params", ParamsJson(params))
        .AddRaw("Stretch", StretchJson(meta, params));
}

FileResult IndexOf(const std::string& path, const TIndexParams& params) {
    TMetaData meta;
    TFrameValues values{};
    TCodeList envelope{}, feature{};
    if (!RecordFor(path, meta)) return ErrorResult(path, "path too long", 1);
    if (const std::string why = NotSeekable(path); !why.empty()) return ErrorResult(path, why, 1);
    const int rc = ProcessFileA(&meta, &values, &envelope, &feature, &params);
    if (rc == 1) return ErrorResult(path, ReadFailure(path), rc);
    JsonObject obj;
    AddMetaData(obj, meta);
    AddProvenance(obj, meta, params);
    if (rc != 0) {
        // The file was read: the record holds its metadata and, once decoded, the quality class.
        obj.Add("error", IndexFailure(rc)).Add("result", rc);
        return {obj.Str(), path + ": " + IndexFailure(rc), MisnamedWarning(path)};
    }
    obj.Add("FrameCount", values.Count)
        .AddRaw("Band1Values", IntArray(values.Band1Values, values.Count))
        .AddRaw("Band2Values", IntArray(values.Band2Values, values.Count))
        .AddRaw("FeatureCodes", PairArray(feature))
        .AddRaw("EnvelopeCodes", PairArray(envelope));
    FreeBuffer(values.Band1Values);
    FreeBuffer(values.Band2Values);
    FreeBuffer(feature.Items);
    FreeBuffer(envelope.Items);
    return {obj.Str(), "", MisnamedWarning(path)};
}

int Run(const ParsedArgs& parsed) {
    TIndexParams params{45000, 3000, 100, 15000};
    if (const std::string* text = parsed.Value("--params"); text != nullptr && !ParseParams(*text, params)) {
        return UsageError("index", "--params takes four numbers: ANALYSIS,WINDOW,FRAME,SPAN (ms)");
    }
    // The library refuses a frame length of 0 as it refuses an unreadable file; say which it is.
    if (params.FrameMs == 0) return UsageError("index", "--params: the frame length FRAME cannot be 0");
    return RunBatchVerb("index", parsed, [&params](const std::string& path) { return IndexOf(path, params); });
}

}  // namespace

const Verb& IndexVerb() {
    static const Verb verb = [] {
        Verb v{"index", "FILE|FOLDER...",
               "Indexes the start of each file: metadata, quality class, what produced the codes (library version, "
               "parameters, the decoded stretch), per-frame values of both bands and both code lists ([code, "
               "position] pairs), one JSON object per line. Folders as for info.",
               {{"--params", 0, "A,W,F,C",
                 "the indexer's AnalysisMs, WindowMs, FrameMs and CodeSpanMs (default 45000,3000,100,15000): the "
                 "first (A + W) / 1000 seconds are indexed"}},
               Run};
        for (auto& o : BatchOptionList()) v.options.push_back(o);
        return v;
    }();
    return verb;
}

}  // namespace adec_cli
