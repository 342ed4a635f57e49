#include "platform/error_report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace adec::platform {
namespace {

constexpr size_t kMessageCapacity = 1024;
constexpr size_t kLongestFormat = 750;

// strerror_r comes in a GNU and an XSI form; both are taken.
[[maybe_unused]] const char* ErrnoText(int result, const char* buffer) { return result == 0 ? buffer : "unknown error"; }
[[maybe_unused]] const char* ErrnoText(const char* text, const char*) { return text; }

// Drops the message's trailing line ends, so what follows goes before the one line end.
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

void Format(char (&message)[kMessageCapacity], const char* format, va_list args) {
    std::vsnprintf(message, sizeof message, format, args);
    TrimLineEnd(message);
}

}  // namespace

void ShowErrorBox(const char* format, ...) {
    if (format == nullptr) return;
    char message[kMessageCapacity];
    if (std::strlen(format) > kLongestFormat) {
        std::snprintf(message, sizeof message, "%s %s", "<buffer overflow> ", format);
        TrimLineEnd(message);
    } else {
        va_list args;
        va_start(args, format);
        Format(message, format, args);
        va_end(args);
    }
    AppendErrno(message, sizeof message);
    const bool prefixed = std::strncmp(message, "Error", 5) == 0;
    std::fprintf(stderr, "%s%s\n", prefixed ? "" : "Error: ", message);
}

void ReportLine(const char* format, ...) {
    if (format == nullptr) return;
    char message[kMessageCapacity];
    va_list args;
    va_start(args, format);
    Format(message, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", message);
}

}  // namespace adec::platform
