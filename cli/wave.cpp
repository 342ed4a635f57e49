// The wave verb: the waveform's samples and extremum counts, and optionally a picture of it.
#include <algorithm>
#include <memory>

#include "json.h"
#include "output.h"
#include "svg.h"
#include "verbs.h"

namespace adec_cli {
namespace {

// Lets a unique_ptr give the decoder's sample buffer back through FreeBuffer.
struct SamplesRelease {
    void operator()(int16_t* samples) const { FreeBuffer(samples); }
};

// Refuses bad arguments and unusable paths first, then decodes, then produces either the JSON or
// the picture. Usage mistakes return through UsageError, failures on a file through FileFailed.
int Run(const ParsedArgs& parsed) {
    if (parsed.positional.size() != 1) return UsageError("wave", "takes one file");
    // These defaults stand when an option is absent, because ParseInt is then not called.
    long long rateLimit = 16000, width = 1200;
    if (const auto* text = parsed.Value("--rate-limit"); text != nullptr && !ParseInt(*text, 1, INT32_MAX, rateLimit)) {
        return UsageError("wave", "--rate-limit takes a sample rate in Hz");
    }
    if (const auto* text = parsed.Value("--width"); text != nullptr && !ParseInt(*text, 16, 100000, width)) {
        return UsageError("wave", "--width takes a number of pixels from 16 to 100000");
    }
    const std::string* svgPath = parsed.Value("--svg");
    if (svgPath == nullptr && parsed.Has("--width")) Warn("wave", "--width does nothing without --svg");
    const bool svgToStdout = svgPath != nullptr && *svgPath == "-";
    const std::string& path = parsed.positional[0];
    if (IsStandardOutput(path)) return FileFailed("wave", path, "is the standard output; not read");
    // Checked before any decoding, since writing the picture to this path would replace the audio
    // being read.
    if (svgPath != nullptr && !svgToStdout && SameFile(path, *svgPath)) {
        return FileFailed("wave", *svgPath, "is the input file; nothing written");
    }
    TMetaData meta;
    if (!RecordFor(path, meta)) return FileFailed("wave", path, "path too long");
    if (const std::string why = NotSeekable(path); !why.empty()) return FileFailed("wave", path, why);
    TSampleBlock samples{};
    TWlfCounts counts{};
    counts.RateLimit = static_cast<int32_t>(rateLimit);
    // The path travels inside meta, where RecordFor put it, and the rate limit inside counts. The
    // same two structures bring back the format and the counts.
    const int rc = ProcessFileWLF(&meta, &samples, &counts);
    if (rc != 0) return FileFailed("wave", path, rc == 111 ? "ran out of memory while decoding" : ReadFailure(path));
    // Ownership starts as soon as the decode has succeeded, so every later return frees the
    // samples.
    std::unique_ptr<int16_t, SamplesRelease> owned(samples.Samples);
    if (const std::string misnamed = MisnamedWarning(path); !misnamed.empty()) Warn("wave", misnamed);
    // Integer division drops the remainder: 11025 Hz with a decimation of 2 gives 5512.
    const int keptRate = meta.SampleRate / counts.Decimation;
    JsonObject obj;
    AddMetaData(obj, meta);
    obj.Add("Count", samples.Count).Add("Decimation", counts.Decimation).Add("RateLimit", counts.RateLimit);
    obj.Add("KeptRate", keptRate).Add("MinimaCount", counts.MinimaCount).Add("MaximaCount", counts.MaximaCount);
    if (svgPath != nullptr) {
        const std::string name(Field(meta.FileName, sizeof meta.FileName));
        // A negative count is raised to 0 before the cast, which would otherwise turn it into a
        // huge size. The path serves as the title when the record has no file name.
        const std::string svg = WaveformSvg(samples.Samples, static_cast<size_t>(std::max(0, samples.Count)), keptRate,
                                            name.empty() ? path : name, {static_cast<int>(width), 240});
        // On standard output the picture takes the place of the JSON.
        if (svgToStdout) return WriteStdout(svg) ? kExitOk : kExitFailed;
        OutputFile file;
        std::string why;
        // The steps depend on this order and stop at the first failure, which leaves its reason in
        // `why`.
        if (!file.Prepare(*svgPath, why) || !file.Write(svg.data(), svg.size(), why) || !file.Commit(why)) {
            return FileFailed("wave", *svgPath, "cannot write the SVG file: " + why);
        }
        // Added only after the commit, so the JSON names a picture only when it was written.
        obj.Add("Svg", *svgPath);
    }
    return PrintJson(obj.Str(), parsed.Has("--pretty")) ? kExitOk : kExitFailed;
}

}  // namespace

// The table is built on the first call and shared afterwards. Its option names must match the
// strings that Run looks up, or a setting would be accepted and have no effect.
const Verb& WaveVerb() {
    static const Verb verb{
        "wave", "FILE",
        "Decodes FILE to one channel and prints, as JSON, the sample count, the decimation (every second sample "
        "is kept above --rate-limit) and the counts of local minima and maxima.",
        {{"--svg", 0, "OUT.svg",
          "also draws the waveform's min/max envelope, one column per pixel; - writes the SVG to standard output "
          "in place of the JSON"},
         {"--width", 'w', "PX", "the picture's width in pixels (16 to 100000, default 1200; with --svg)"},
         {"--rate-limit", 'r', "HZ", "keeps every second sample above this rate (default 16000)"},
         {"--pretty", 'p', "", "lays the JSON out over indented lines"}},
        Run};
    return verb;
}

}  // namespace adec_cli
