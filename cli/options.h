#pragma once
// The command line of the program: each verb's options, one table that serves the parser, the
// --help text (and so the man page, which help2man makes from it) and the shell completion.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace adec_cli {

using Args = std::vector<std::string>;

// One option: `--name VALUE` (or `--name=VALUE`, `-s VALUE`, `-sVALUE`) when `value` names its
// argument, a bare `--name` (or `-s`) otherwise.
struct Option {
    std::string name;        // with its dashes: "--jobs"
    char shortName = 0;      // 'j' for -j, or 0
    std::string value;       // "N", "OUT.svg"; empty for a flag
    std::string help;        // one or two sentences
};

struct ParsedArgs {
    Args positional;
    std::map<std::string, std::string> values;  // by long name: the last value given
    std::set<std::string> flags;                // by long name
    std::string error;                          // empty when the line parsed

    bool Has(const std::string& name) const { return flags.count(name) != 0 || values.count(name) != 0; }
    const std::string* Value(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

// Splits `args` by the options. A lone "-" is an argument (standard input or output); "--"
// ends the options, so a file named "-x" can follow it. Short flags may share one dash
// ("-pu"); an unknown option or a missing value sets `error`.
ParsedArgs ParseArgs(const Args& args, const std::vector<Option>& options);

// The same for long options named in two sets: those taking a value and flags.
ParsedArgs ParseArgs(const Args& args, const std::set<std::string>& withValue, const std::set<std::string>& bare);

// One verb of the program: what it takes, what it does, and its options.
struct Verb {
    std::string name;
    std::string operands;  // "FILE|FOLDER...", "FILE OUT.wav"
    std::string summary;   // a paragraph
    std::vector<Option> options;
    int (*run)(const ParsedArgs&) = nullptr;
    // Instead of `run`, for a verb that reads its own line (one with subcommands, each with
    // options of its own, which it parses with ParseArgs).
    int (*runArgs)(const Args&) = nullptr;
};

// The verb's help: usage line, summary, options and exit status, wrapped to `width` columns.
std::string VerbHelp(const Verb& verb, size_t width);

// The program's help: every verb with its options, then the exit status (wrapped likewise).
std::string ProgramHelp(const std::vector<const Verb*>& verbs, const std::string& version, size_t width);

// The columns to wrap help to: the terminal's width when standard output is one, else
// $COLUMNS, else 80.
size_t HelpWidth();

// The exit status of every verb.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A whole decimal number within [min, max]; false for anything else.
bool ParseInt(const std::string& text, long long min, long long max, long long& out);

}  // namespace adec_cli
