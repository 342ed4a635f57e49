#include "options.h"

#include <cerrno>
#include <cstdlib>

namespace adec_cli {

ParsedArgs ParseArgs(const Args& args, const std::set<std::string>& withValue, const std::set<std::string>& bare) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            parsed.positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (withValue.count(a) != 0) {
            if (i + 1 >= args.size()) {
                parsed.error = a + " needs a value";
                return parsed;
            }
            parsed.values[a] = args[++i];
        } else if (bare.count(a) != 0) {
            parsed.flags.insert(a);
        } else {
            parsed.error = "unknown option " + a;
            return parsed;
        }
    }
    return parsed;
}

bool ParseInt(const std::string& text, long long min, long long max, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || value < min || value > max) return false;
    out = value;
    return true;
}

}  // namespace adec_cli
