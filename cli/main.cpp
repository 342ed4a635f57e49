// adec: the command-line program over the library's public interface.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "adec.h"
#include "json.h"
#include "tag_verb.h"

namespace {

using Args = std::vector<std::string>;

struct Verb {
    const char* usage;
    const char* help;
    std::function<int(const Args&)> run;
};

bool WantsHelp(const Args& args) {
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// A TMetaData whose FilePath holds the path; false when it does not fit the field.
bool RecordFor(const std::string& path, TMetaData& meta) {
    std::memset(&meta, 0, sizeof meta);
    if (path.size() >= sizeof meta.FilePath) return false;
    std::memcpy(meta.FilePath, path.c_str(), path.size() + 1);
    return true;
}

int Info(const Args& args) {
    if (args.empty()) {
        std::fprintf(stderr, "adec info: no file given\n");
        return 2;
    }
    int failures = 0;
    for (const auto& path : args) {
        adec_cli::JsonObject obj;
        TMetaData meta;
        CAdec dec;
        if (!RecordFor(path, meta)) {
            obj.Add("FilePath", path).Add("error", "path too long");
            ++failures;
        } else if (!dec.Open(path.c_str())) {
            obj.Add("FilePath", path).Add("error", "cannot open file");
            ++failures;
        } else {
            dec.FillMetaData(&meta);
            if (meta.Bitrate == 0 || meta.BitsPerSample == 0 || meta.Channels == 0 || meta.SampleRate == 0) {
                obj.Add("FilePath", path).Add("error", "not a readable audio file");
                ++failures;
            } else {
                adec_cli::AddMetaData(obj, meta);
            }
        }
        std::printf("%s\n", obj.Str().c_str());
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

int Decode(const Args& args) {
    bool mono = false;
    Args files;
    for (const auto& a : args) {
        if (a == "--mono") {
            mono = true;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: adec decode FILE OUT.wav [--mono]\n");
        return 2;
    }
    CAdec dec;
    if (!dec.Open(files[0].c_str())) {
        std::fprintf(stderr, "adec decode: cannot open %s\n", files[0].c_str());
        return 1;
    }
    TMetaData meta;
    dec.FillMetaData(&meta);
    if (meta.SampleRate == 0 || meta.Channels == 0) {
        std::fprintf(stderr, "adec decode: %s is not a readable audio file\n", files[0].c_str());
        return 1;
    }
    const int rc = mono ? dec.DecodeToFile_Mono(files[1].c_str()) : dec.DecodeToFile(files[1].c_str());
    // The branches report differently: MP3 0 on success, Ogg and AAC a byte count.
    const bool ok = meta.CodecType >= ADEC_CODEC_MPEG1 && meta.CodecType <= ADEC_CODEC_MPEG25 ? rc == 0
                    : meta.CodecType == ADEC_CODEC_AAC ? rc > 1 : rc > 0;
    if (!ok) {
        std::fprintf(stderr, "adec decode: %s could not be decoded\n", files[0].c_str());
        return 1;
    }
    return 0;
}

// "A,W,F,C": the four indexer parameters; false unless all four are whole numbers.
bool ParseParams(const std::string& text, TIndexParams& params) {
    int32_t* fields[] = {&params.AnalysisMs, &params.WindowMs, &params.FrameMs, &params.CodeSpanMs};
    size_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? text.find(',', at) : text.size();
        if (comma == std::string::npos) return false;
        const std::string item = text.substr(at, comma - at);
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
        *fields[i] = static_cast<int32_t>(value);
        at = comma + 1;
    }
    return true;
}

std::string IntArray(const int32_t* items, int32_t count) {
    std::string out = "[";
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) out += ",";
        out += std::to_string(items[i]);
    }
    return out + "]";
}

// The (code, position) pairs as [[code,position],...].
std::string PairArray(const TCodeList& list) {
    std::string out = "[";
    for (int32_t i = 0; i + 1 < list.Count; i += 2) {
        out += i > 0 ? ",[" : "[";
        out += std::to_string(list.Items[i]);
        out += ',';
        out += std::to_string(list.Items[i + 1]);
        out += ']';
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

int Index(const Args& args) {
    TIndexParams params{45000, 3000, 100, 15000};
    Args files;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--params") {
            if (i + 1 >= args.size() || !ParseParams(args[i + 1], params)) {
                std::fprintf(stderr, "adec index: --params takes four numbers: ANALYSIS,WINDOW,FRAME,SPAN (ms)\n");
                return 2;
            }
            ++i;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "adec index: no file given\n");
        return 2;
    }
    int failures = 0;
    for (const auto& path : files) {
        adec_cli::JsonObject obj;
        TMetaData meta;
        TFrameValues values{};
        TCodeList envelope{}, feature{};
        if (!RecordFor(path, meta)) {
            obj.Add("FilePath", path).Add("error", "path too long").Add("result", 1);
            std::printf("%s\n", obj.Str().c_str());
            ++failures;
            continue;
        }
        const int rc = ProcessFileA(&meta, &values, &envelope, &feature, &params);
        if (rc == 1) {
            obj.Add("FilePath", path).Add("error", IndexFailure(rc)).Add("result", rc);
            ++failures;
        } else if (rc != 0) {
            // The record holds the metadata and, once decoded, the quality class.
            adec_cli::AddMetaData(obj, meta);
            obj.Add("error", IndexFailure(rc)).Add("result", rc);
            ++failures;
        } else {
            adec_cli::AddMetaData(obj, meta);
            obj.Add("FrameCount", values.Count)
                .AddRaw("Band1Values", IntArray(values.Band1Values, values.Count))
                .AddRaw("Band2Values", IntArray(values.Band2Values, values.Count))
                .AddRaw("FeatureCodes", PairArray(feature))
                .AddRaw("EnvelopeCodes", PairArray(envelope));
            FreeBuffer(values.Band1Values);
            FreeBuffer(values.Band2Values);
            FreeBuffer(feature.Items);
            FreeBuffer(envelope.Items);
        }
        std::printf("%s\n", obj.Str().c_str());
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

const std::map<std::string, Verb>& Verbs() {
    static const std::map<std::string, Verb> verbs = {
        {"tag", {adec_cli::kTagUsage, adec_cli::kTagHelp, adec_cli::TagVerb}},
        {"info", {"adec info FILE...", "Prints each file's metadata record as one JSON object per line.", Info}},
        {"decode",
         {"adec decode FILE OUT.wav [--mono]", "Decodes FILE to a 16-bit WAV file (one channel with --mono).",
          Decode}},
        {"index",
         {"adec index FILE... [--params A,W,F,C]",
          "Indexes the start of each file: metadata, quality class, per-frame values of both bands and both "
          "code lists ([code, position] pairs) as one JSON object per line. --params sets AnalysisMs, "
          "WindowMs, FrameMs, CodeSpanMs (default 45000,3000,100,15000).",
          Index}},
    };
    return verbs;
}

int Usage(FILE* to) {
    std::fprintf(to, "adec %s: read, decode, tag and index MP3, AAC/MP4 and Ogg Vorbis files\n\n", AdecVersion());
    for (const auto& [name, verb] : Verbs()) std::fprintf(to, "  %-40s %s\n", verb.usage, verb.help);
    std::fprintf(to, "\nadec VERB --help shows one verb.\n");
    return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") return Usage(stdout);
    if (name == "--version") {
        std::printf("%s\n", AdecVersion());
        return 0;
    }
    auto it = Verbs().find(name);
    if (it == Verbs().end()) {
        std::fprintf(stderr, "adec: unknown verb '%s'\n", name.c_str());
        return Usage(stderr);
    }
    Args args(argv + 2, argv + argc);
    if (WantsHelp(args)) {
        std::printf("usage: %s\n%s\n", it->second.usage, it->second.help);
        return 0;
    }
    return it->second.run(args);
}
