// adec: the command-line program over the library's public interface.
#include <cstdio>
#include <map>
#include <string>

#include "adec.h"
#include "tag_verb.h"
#include "verbs.h"

namespace {

using adec_cli::Args;

// One row of the verb table. `run` receives the words after the verb name, and its return value
// becomes the exit status.
struct Verb {
    const char* usage;
    const char* help;
    int (*run)(const Args&);
};

// The map is built on first use. Being ordered by name, it makes the full help list the verbs
// alphabetically (db, decode, index, ...), whatever their order here.
const std::map<std::string, Verb>& Verbs() {
    static const std::map<std::string, Verb> verbs = {
        {"info",
         {"adec info FILE|FOLDER... [--jobs N] [--unordered] [--pretty]",
          "Prints each file's metadata record as one JSON object per line, in input order (as they finish with "
          "--unordered). Folders are searched recursively for .mp3 .aac .m4a .mp4 .ogg .oga files; --jobs runs "
          "N files at once (default: one per core).",
          adec_cli::InfoVerb}},
        {"decode",
         {"adec decode FILE OUT.wav [--mono] [--start S --length L]",
          "Decodes FILE to a 16-bit WAV file: every channel, one channel with --mono, or the one-channel stretch "
          "of L seconds from second S (counted from 1; S defaults to 1).",
          adec_cli::DecodeVerb}},
        {"wave",
         {"adec wave FILE [--svg OUT.svg] [--width PX] [--rate-limit HZ] [--pretty]",
          "Counts the local minima and maxima of the one-channel waveform (every second sample kept above "
          "--rate-limit, default 16000 Hz) and prints them as JSON; --svg draws its min/max envelope.",
          adec_cli::WaveVerb}},
        {"index",
         {"adec index FILE|FOLDER... [--params A,W,F,C] [--jobs N] [--unordered] [--pretty]",
          "Indexes the start of each file: metadata, quality class, what produced the codes (library version, "
          "parameters, the decoded stretch), per-frame values of both bands and both code lists ([code, position] "
          "pairs), one JSON object per line. --params sets AnalysisMs, WindowMs, FrameMs, CodeSpanMs (default "
          "45000,3000,100,15000). Folders, --jobs and --unordered as for info.",
          adec_cli::IndexVerb}},
        {"db",
         {"adec db add|query|dups|remove|stats --db STORE ...",
          "A store of whole-track codes (an SQLite file, or a postgresql:// URL). "
          "add --db D FILE|FOLDER... [--jobs N] [--source NAME] codes and stores each file (unchanged files are "
          "skipped); query --db D FILE... prints the stored tracks holding each file's music, best first; "
          "dups --db D [--html REPORT.html] prints groups of stored files holding the same recording; "
          "remove --db D PATH... [--source NAME] takes paths out; stats --db D describes the store.",
          adec_cli::DbVerb}},
        {"tag", {adec_cli::kTagUsage, adec_cli::kTagHelp, adec_cli::TagVerb}},
    };
    return verbs;
}

// Returns the exit status to use as well as printing: 0 when the help was asked for and goes to
// stdout, 2 when it follows a wrong command line on stderr.
int Usage(FILE* to) {
    std::fprintf(to, "adec %s: read, decode, tag and index MP3, AAC/MP4 and Ogg Vorbis files\n\n", AdecVersion());
    for (const auto& [name, verb] : Verbs()) std::fprintf(to, "  %s\n      %s\n", verb.usage, verb.help);
    std::fprintf(to, "\nadec VERB --help shows one verb; adec --version prints the library version.\n");
    return to == stdout ? 0 : 2;
}

// Looks at the words without knowing which options take values, so --help counts even where a
// value was expected, as in --svg --help. After -- it is an ordinary argument: `adec info --
// --help` names a file.
bool WantsHelp(const Args& args) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

}  // namespace

// The first word is tried as a program-wide request, then as a verb. Words before the verb are not
// supported: `adec --pretty info` ends as an unknown verb.
int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") return Usage(stdout);
    if (name == "--version") {
        std::printf("adec %s\n", AdecVersion());
        return 0;
    }
    auto it = Verbs().find(name);
    if (it == Verbs().end()) {
        std::fprintf(stderr, "adec: unknown verb '%s'\n", name.c_str());
        return Usage(stderr);
    }
    // argc is at least 2 here, so the range is valid, and empty when the verb stands alone.
    const Args args(argv + 2, argv + argc);
    // Help is answered before the verb runs, so a command line containing --help does no work,
    // even if its other words are wrong.
    if (WantsHelp(args)) {
        std::printf("usage: %s\n%s\n", it->second.usage, it->second.help);
        return 0;
    }
    return it->second.run(args);
}
