/*
 * Turns a verb's option table into both its parser and its help text, so the two cannot drift
 * apart. ParseArgs sorts the words into flags, values and positionals, and stops at the first
 * mistake with a message in `error`. VerbHelp and ProgramHelp lay out the same table through
 * OptionLines and Wrap, at a width the caller passes in. ParseInt is the strict number reader,
 * used here for COLUMNS.
 */
#include "options.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace adec_cli {
namespace {

// Long names must match exactly, dashes included; an abbreviation such as --len is unknown.
const Option* ByLong(const std::vector<Option>& options, const std::string& name) {
    for (const auto& o : options) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

// A shortName of 0 means the option has no short form, so such entries are passed over.
const Option* ByShort(const std::vector<Option>& options, char c) {
    for (const auto& o : options) {
        if (o.shortName != 0 && o.shortName == c) return &o;
    }
    return nullptr;
}

// Results are stored under the long name whichever form was typed, so lookups need only that one.
// A repeated value replaces the earlier one.
void Take(ParsedArgs& parsed, const Option& option, const std::string& value) {
    if (option.value.empty()) parsed.flags.insert(option.name);
    else parsed.values[option.name] = value;
}

// Appends `text` to `out` as lines of at most `width` columns (words longer than a line stay
// whole), every line starting with `indent` spaces; the first line's indent is already in
// `out` when `firstDone` is set.
void Wrap(std::string& out, const std::string& text, size_t indent, size_t width, bool firstDone = false) {
    // Comparing before subtracting keeps the unsigned result from wrapping round when the indent
    // exceeds the width. Width 79 with indent 26 leaves 53 columns; a very small width still gets
    // 10.
    const size_t room = width > indent + 10 ? width - indent : 10;
    size_t column = 0;
    bool lineStarted = false;
    if (!firstDone) out.append(indent, ' ');
    for (size_t at = 0; at < text.size();) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const size_t end = std::min(text.find(' ', start), text.size());
        const size_t length = end - start;
        // The 1 is the joining space. Requiring a started line lets a word longer than `room` go
        // on a line by itself without a blank line before it.
        if (lineStarted && column + 1 + length > room) {
            out += '\n';
            out.append(indent, ' ');
            column = 0;
            lineStarted = false;
        }
        if (lineStarted) out += ' ', ++column;
        out.append(text, start, length);
        column += length;
        lineStarted = true;
        at = end;
    }
    out += '\n';
}

// "  -j, --jobs N" and its help beside it from column `column`, or below it when too long.
void OptionLines(std::string& out, const Option& o, size_t indent, size_t width) {
    std::string head(indent, ' ');
    // Four spaces replace "-j, " when there is no short name, so the long names line up.
    head += o.shortName != 0 ? std::string("-") + o.shortName + ", " : "    ";
    head += o.name;
    if (!o.value.empty()) head += " " + o.value;
    // On a narrow terminal the help goes below the option, indented a little.
    const bool narrow = width < indent + 24 + 25;
    // With indent 2 the help starts at column 26, or at column 6 below the option when the width
    // is under 51.
    const size_t column = narrow ? indent + 4 : indent + 24;
    out += head;
    // At least two spaces must separate the option from its help. "  -j, --jobs N" is 14
    // characters long, so 12 spaces bring it to column 26; a head longer than 24 pushes its help
    // to the next line.
    if (!narrow && head.size() + 2 <= column) {
        out.append(column - head.size(), ' ');
        Wrap(out, o.help, column, width, true);
    } else {
        out += '\n';
        Wrap(out, o.help, column, width);
    }
}

std::string Usage(const Verb& verb) {
    return "adec " + verb.name + (verb.options.empty() ? "" : " [OPTION]...") + " " + verb.operands;
}

void ExitStatus(std::string& out, size_t width) {
    out += "\nExit status:\n";
    const char* lines[][2] = {{"0", "success"},
                              {"1", "a file failed, or an output could not be written (standard error says which "
                                    "and why)"},
                              {"2", "the command line was wrong (standard error says how)"}};
    for (const auto& [code, what] : lines) {
        // Two spaces, one digit and two spaces make the 5 columns that Wrap is told are already
        // filled.
        out += std::string("  ") + code + "  ";
        Wrap(out, what, 5, width, true);
    }
}

}  // namespace

// Check `error` before using the result: on a mistake, parsing returns at once with whatever was
// gathered up to then.
ParsedArgs ParseArgs(const Args& args, const std::vector<Option>& options) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone - is a positional, which lets it name standard output, and so is an empty word. A
        // negative number such as -5 is read as short options unless it follows -- or is taken as
        // a value.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            parsed.positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a[1] == '-') {
            const size_t equals = a.find('=');
            // Without an equals sign, substr runs to the end and the name is the whole word.
            const std::string name = a.substr(0, equals);
            const Option* o = ByLong(options, name);
            if (o == nullptr) {
                parsed.error = "unknown option " + name;
                return parsed;
            }
            if (o->value.empty() && equals != std::string::npos) {
                parsed.error = name + " takes no value";
                return parsed;
            }
            if (!o->value.empty() && equals == std::string::npos && i + 1 >= args.size()) {
                parsed.error = name + " needs a value (" + o->value + ")";
                return parsed;
            }
            // The next word is taken as the value even if it starts with a dash, and ++i keeps it
            // from being parsed again. --name= gives an empty value, which is not the same as a
            // missing one.
            Take(parsed, *o, equals != std::string::npos ? a.substr(equals + 1) : o->value.empty() ? "" : args[++i]);
        } else {
            // One or more short options after one dash; one taking a value takes the rest of
            // the word, or the next word.
            for (size_t k = 1; k < a.size(); ++k) {
                const Option* o = ByShort(options, a[k]);
                if (o == nullptr) {
                    parsed.error = std::string("unknown option -") + a[k];
                    return parsed;
                }
                if (o->value.empty()) {
                    Take(parsed, *o, "");
                    continue;
                }
                // For decode, -ms5 sets --mono and then gives --start the value 5. An equals sign
                // is not special here: -s=5 gives the value "=5".
                if (k + 1 < a.size()) {
                    Take(parsed, *o, a.substr(k + 1));
                } else if (i + 1 < args.size()) {
                    Take(parsed, *o, args[++i]);
                } else {
                    parsed.error = std::string("-") + a[k] + " needs a value (" + o->value + ")";
                    return parsed;
                }
                // The value used up the rest of the word, so no letters are left to read as
                // options.
                break;
            }
        }
    }
    return parsed;
}

// Adapts plain name sets to the option table. The non-empty "VALUE" marks an option as taking one,
// and with no short names set, any single-dash option is reported as unknown.
ParsedArgs ParseArgs(const Args& args, const std::set<std::string>& withValue, const std::set<std::string>& bare) {
    std::vector<Option> options;
    for (const auto& name : withValue) options.push_back({name, 0, "VALUE", ""});
    for (const auto& name : bare) options.push_back({name, 0, "", ""});
    return ParseArgs(args, options);
}

std::string VerbHelp(const Verb& verb, size_t width) {
    std::string out = "Usage: " + Usage(verb) + "\n";
    Wrap(out, verb.summary, 0, width);
    if (!verb.options.empty()) out += "\nOptions:\n";
    for (const auto& o : verb.options) OptionLines(out, o, 2, width);
    ExitStatus(out, width);
    return out;
}

std::string ProgramHelp(const std::vector<const Verb*>& verbs, const std::string& version, size_t width) {
    std::string out = "Usage: adec VERB [OPTION]... ARGUMENT...\n  or:  adec --help | --version\n";
    Wrap(out,
         "adec " + version + " reads the tags and audio format of MP3, AAC/MP4 and Ogg Vorbis files, decodes them "
         "to WAV, writes their tags and runs the audio content indexer over them. Each verb prints JSON, one "
         "object per line; `adec VERB --help` shows one verb. Options may come anywhere: --name VALUE and "
         "--name=VALUE are the same, and -- ends the options.",
         0, width);
    // One block per verb under a heading of its own (which help2man makes a subsection).
    for (const Verb* verb : verbs) {
        out += "\nadec " + verb->name + ":\n  " + Usage(*verb) + "\n";
        Wrap(out, verb->summary, 6, width);
        if (!verb->options.empty()) out += "\n";
        for (const auto& o : verb->options) OptionLines(out, o, 2, width);
    }
    out += "\nOther options:\n";
    OptionLines(out, {"--help", 'h', "", "shows this help (or one verb's, after the verb)"}, 2, width);
    OptionLines(out, {"--version", 0, "", "prints the library's version"}, 2, width);
    ExitStatus(out, width);
    return out;
}

// The terminal's own size comes first, then COLUMNS, then 79. One column is left free, so an
// 80-column terminal gives 79; a terminal never gives less than 40. Piped output skips the
// terminal query.
size_t HelpWidth() {
    winsize size{};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return std::max<size_t>(40, size.ws_col - 1);
    }
    long long columns = 0;
    if (const char* env = std::getenv("COLUMNS"); env != nullptr && ParseInt(env, 40, 1000, columns)) {
        return static_cast<size_t>(columns - 1);
    }
    return 79;
}

// On failure `out` is left untouched, so a caller's preset default survives. Both bounds are
// inclusive.
bool ParseInt(const std::string& text, long long min, long long max, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // `end` must reach the terminator, so trailing text is refused: "10" passes, "10s" does not.
    if (*end != '\0' || errno != 0 || value < min || value > max) return false;
    out = value;
    return true;
}

}  // namespace adec_cli
