#include "platform/error_report.h"

#include <cstdio>

namespace adec::platform {

void ReportError(const char* message) {
    std::fprintf(stderr, "Error: %s\n", message != nullptr ? message : "");
}

}  // namespace adec::platform
