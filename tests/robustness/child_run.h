#pragma once
// Runs a piece of test code in a child process, so that a crash or a hang in it is seen
// as such (and does not end the whole test binary), under a time limit.
#include <functional>
#include <string>

namespace adec_robust {

struct ChildOutcome {
    bool timedOut = false;
    bool crashed = false;  // killed by a signal or a non-zero exit (a sanitizer's report)
    std::string report;    // what the child returned: empty when all was well
    std::string Describe() const;
};

// The body returns its findings as text (empty: none). In sanitizer builds the child also
// checks for leaked memory before it leaves.
ChildOutcome RunInChild(const std::function<std::string()>& body, double timeoutSeconds);

// Time limits scale with the build: sanitizers make everything several times slower.
double TimeScale();
bool UnderSanitizer();

}  // namespace adec_robust
