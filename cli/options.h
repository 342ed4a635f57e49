#pragma once
// The command line of one verb: options with and without values, and the other arguments.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace adec_cli {

using Args = std::vector<std::string>;

struct ParsedArgs {
    Args positional;
    std::map<std::string, std::string> values;  // --name VALUE
    std::set<std::string> flags;                // --name
    std::string error;                          // empty when the line parsed

    bool Has(const std::string& name) const { return flags.count(name) != 0 || values.count(name) != 0; }
};

// Splits `args`; names outside the two sets are errors. "--" ends the options.
ParsedArgs ParseArgs(const Args& args, const std::set<std::string>& withValue, const std::set<std::string>& bare);

// A whole decimal number within [min, max]; false for anything else.
bool ParseInt(const std::string& text, long long min, long long max, long long& out);

}  // namespace adec_cli
