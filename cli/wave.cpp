// The wave verb: the waveform's samples and extremum counts, and optionally a picture of it.
#include <cstdio>
#include <memory>

#include "json.h"
#include "svg.h"
#include "verbs.h"

namespace adec_cli {
namespace {

const char* WaveFailure(int rc) {
    return rc == 111 ? "ran out of memory while decoding" : "cannot open, read or decode the file";
}

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written;
}

struct SamplesRelease {
    void operator()(int16_t* samples) const { FreeBuffer(samples); }
};

}  // namespace

int WaveVerb(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, {"--svg", "--rate-limit", "--width"}, {"--pretty"});
    if (!parsed.error.empty()) return UsageError("wave", parsed.error);
    if (parsed.positional.size() != 1) return UsageError("wave", "takes one file");
    long long rateLimit = 16000, width = 1200;
    if (parsed.Has("--rate-limit") && !ParseInt(parsed.values.at("--rate-limit"), 1, INT32_MAX, rateLimit)) {
        return UsageError("wave", "--rate-limit takes a sample rate in Hz");
    }
    if (parsed.Has("--width") && !ParseInt(parsed.values.at("--width"), 16, 100000, width)) {
        return UsageError("wave", "--width takes a number of pixels from 16 to 100000");
    }
    const std::string& path = parsed.positional[0];
    TMetaData meta;
    TSampleBlock samples{};
    TWlfCounts counts{};
    counts.RateLimit = static_cast<int32_t>(rateLimit);
    const int rc = RecordFor(path, meta) ? ProcessFileWLF(&meta, &samples, &counts) : 1;
    if (rc != 0) {
        std::fprintf(stderr, "adec wave: %s: %s\n", path.c_str(), WaveFailure(rc));
        return 1;
    }
    std::unique_ptr<int16_t, SamplesRelease> owned(samples.Samples);
    const int keptRate = meta.SampleRate / counts.Decimation;
    JsonObject obj;
    AddMetaData(obj, meta);
    obj.Add("Count", samples.Count).Add("Decimation", counts.Decimation).Add("RateLimit", counts.RateLimit);
    obj.Add("KeptRate", keptRate).Add("MinimaCount", counts.MinimaCount).Add("MaximaCount", counts.MaximaCount);
    if (parsed.Has("--svg")) {
        const std::string& out = parsed.values.at("--svg");
        const std::string title = Field(meta.FileName, sizeof meta.FileName).empty()
                                      ? path
                                      : std::string(Field(meta.FileName, sizeof meta.FileName));
        const std::string svg = WaveformSvg(samples.Samples, static_cast<size_t>(std::max(0, samples.Count)), keptRate,
                                            title, {static_cast<int>(width), 240});
        if (!WriteText(out, svg)) {
            std::fprintf(stderr, "adec wave: %s: cannot write the SVG file\n", out.c_str());
            return 1;
        }
        obj.Add("Svg", out);
    }
    PrintJson(obj.Str(), parsed.Has("--pretty"));
    return 0;
}

}  // namespace adec_cli
