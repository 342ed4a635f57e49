#include "aac/aac_error_box.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/error_report.h"

namespace adec::aac {
namespace {

constexpr size_t kMessageCapacity = 1024;
constexpr size_t kLongestFormat = 750;

// strerror_r comes in a GNU and an XSI form; both are taken.
[[maybe_unused]] const char* ErrnoText(int result, const char* buffer) { return result == 0 ? buffer : "unknown error"; }
[[maybe_unused]] const char* ErrnoText(const char* text, const char*) { return text; }

// Drops the message's trailing line ends, so the error-number text goes before the one line end.
void TrimLineEnd(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
}

void AppendErrno(char* message, size_t capacity) {
    const int code = errno;
    if (code == 0) return;
    char buffer[256] = {};
    const char* text = ErrnoText(strerror_r(code, buffer, sizeof buffer), buffer);
    const size_t used = std::strlen(message);
    std::snprintf(message + used, capacity - used, " error is %s (%d)", text, code);
    errno = 0;
}

// The cause a message reports, by its text: "Error opening file" with a pending error
// number is a file that did not open, without one a file that opened but is no MP4 or AAC.
int CauseOf(const char* message, bool errnoPending) {
    if (std::strncmp(message, "Error opening file", 18) == 0) return errnoPending ? ADEC_E_OPEN : ADEC_E_FORMAT;
    if (std::strncmp(message, "Unable to find correct AAC", 26) == 0) return ADEC_E_FORMAT;
    if (std::strncmp(message, "Error initializing decoder", 26) == 0) return ADEC_E_FORMAT;
    return ADEC_E_DAMAGED;
}

}  // namespace

void ShowErrorBox(const char* format, ...) {
    if (format == nullptr) return;
    char message[kMessageCapacity];
    if (std::strlen(format) > kLongestFormat) {
        std::snprintf(message, sizeof message, "%s %s", "<buffer overflow> ", format);
    } else {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    TrimLineEnd(message);
    const int cause = CauseOf(message, errno != 0);
    AppendErrno(message, sizeof message);
    const bool prefixed = std::strncmp(message, "Error", 5) == 0;
    char line[kMessageCapacity + 8];
    std::snprintf(line, sizeof line, "%s%s\n", prefixed ? "" : "Error: ", message);
    platform::Diagnose(cause, line);
}

}  // namespace adec::aac
