// adec: the command-line program over the library's public interface.
#include <cstdio>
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

const std::map<std::string, Verb>& Verbs() {
    static const std::map<std::string, Verb> verbs = {
        {"tag", {adec_cli::kTagUsage, adec_cli::kTagHelp, adec_cli::TagVerb}},
        {"info", {"adec info FILE...", "Prints each file's metadata record as one JSON object per line.", Info}},
        {"decode",
         {"adec decode FILE OUT.wav [--mono]", "Decodes FILE to a 16-bit WAV file (one channel with --mono).",
          Decode}},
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
