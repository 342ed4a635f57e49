// adec: the command-line program over the library's public interface.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "adec.h"
#include "output.h"
#include "verbs.h"

namespace {

using adec_cli::Args;

const std::vector<const adec_cli::Verb*>& Verbs() {
    static const std::vector<const adec_cli::Verb*> verbs = {&adec_cli::InfoVerb(), &adec_cli::IndexVerb(),
                                                             &adec_cli::WaveVerb(), &adec_cli::DecodeVerb(),
                                                             &adec_cli::TagVerb(),
                                                             &adec_cli::DbVerb()};
    return verbs;
}

const adec_cli::Verb* Find(const std::string& name) {
    for (const auto* verb : Verbs()) {
        if (verb->name == name) return verb;
    }
    return nullptr;
}

bool WantsHelp(const Args& args) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// A reader that goes away (`adec info music | head`) ends the program quietly, as it ends
// other tools, even when the signal came in ignored or blocked.
void DefaultBrokenPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
}

int Main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: adec VERB [OPTION]... ARGUMENT...\n(adec --help lists the verbs)\n");
        return adec_cli::kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        adec_cli::WriteStdout(adec_cli::ProgramHelp(Verbs(), AdecVersion(), adec_cli::HelpWidth()));
        return adec_cli::kExitOk;
    }
    if (name == "--version") {
        adec_cli::WriteStdout(std::string("adec ") + AdecVersion() + "\n");
        return adec_cli::kExitOk;
    }
    const adec_cli::Verb* verb = Find(name);
    if (verb == nullptr) {
        std::fprintf(stderr, "adec: unknown verb '%s' (adec --help lists the verbs)\n", name.c_str());
        return adec_cli::kExitUsage;
    }
    const Args args(argv + 2, argv + argc);
    if (WantsHelp(args)) {
        adec_cli::WriteStdout(adec_cli::VerbHelp(*verb, adec_cli::HelpWidth()));
        return adec_cli::kExitOk;
    }
    if (verb->runArgs != nullptr) return verb->runArgs(args);
    const adec_cli::ParsedArgs parsed = adec_cli::ParseArgs(args, verb->options);
    if (!parsed.error.empty()) return adec_cli::UsageError(verb->name.c_str(), parsed.error);
    return verb->run(parsed);
}

}  // namespace

int main(int argc, char** argv) {
    DefaultBrokenPipe();
    const int status = Main(argc, argv);
    const adec_cli::Verb* verb = argc >= 2 ? Find(argv[1]) : nullptr;
    return adec_cli::FinishStdout(verb != nullptr ? "adec " + verb->name : "adec", status);
}
