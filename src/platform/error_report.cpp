#include "platform/error_report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace adec::platform {
namespace {

constexpr size_t kMessageCapacity = 1024;
constexpr size_t kLongestFormat = 750;

struct Route {
    int mode = ADEC_DIAGNOSTICS_STDERR;
    AdecDiagnosticFn callback = nullptr;
    void* context = nullptr;
};

// Set once by the host before other calls; the lock keeps a late change from tearing.
std::mutex gRouteLock;
Route gRoute;

thread_local const char* tPath = nullptr;
thread_local int tSystemError = 0;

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

int CauseOf(const char* message, bool errnoPending) {
    if (std::strncmp(message, "Error opening file", 18) == 0) return errnoPending ? ADEC_E_OPEN : ADEC_E_FORMAT;
    if (std::strncmp(message, "Unable to find correct AAC", 26) == 0) return ADEC_E_FORMAT;
    if (std::strncmp(message, "Error initializing decoder", 26) == 0) return ADEC_E_FORMAT;
    return ADEC_E_DAMAGED;
}

Route CurrentRoute() {
    std::lock_guard lock(gRouteLock);
    return gRoute;
}

// One finished line (no line end) to where the host wants it.
void Deliver(int cause, const char* prefix, const char* message) {
    const Route route = CurrentRoute();
    if (route.mode == ADEC_DIAGNOSTICS_SILENT) return;
    if (route.mode == ADEC_DIAGNOSTICS_STDERR) {
        std::fprintf(stderr, "%s%s\n", prefix, message);
        return;
    }
    char line[kMessageCapacity + 8];
    std::snprintf(line, sizeof line, "%s%s", prefix, message);
    route.callback(route.context, tPath != nullptr ? tPath : "", cause, line);
}

}  // namespace

void ShowErrorBox(const char* format, ...) {
    if (format == nullptr) return;
    char message[kMessageCapacity];
    if (std::strlen(format) > kLongestFormat) {
        // cut to the buffer (the precision says so, which also keeps the compiler from warning)
        std::snprintf(message, sizeof message, "%s %.*s", "<buffer overflow> ", static_cast<int>(kMessageCapacity - 20), format);
        TrimLineEnd(message);
    } else {
        va_list args;
        va_start(args, format);
        Format(message, format, args);
        va_end(args);
    }
    const int cause = CauseOf(message, errno != 0);
    AppendErrno(message, sizeof message);
    const bool prefixed = std::strncmp(message, "Error", 5) == 0;
    Deliver(cause, prefixed ? "" : "Error: ", message);
}

void ReportLine(int cause, const char* format, ...) {
    if (format == nullptr) return;
    char message[kMessageCapacity];
    va_list args;
    va_start(args, format);
    Format(message, format, args);
    va_end(args);
    Deliver(cause, "", message);
}

bool SetDiagnosticRoute(int mode, AdecDiagnosticFn callback, void* context) {
    const bool known = mode == ADEC_DIAGNOSTICS_STDERR || mode == ADEC_DIAGNOSTICS_SILENT ||
                       (mode == ADEC_DIAGNOSTICS_CALLBACK && callback != nullptr);
    if (!known) return false;
    std::lock_guard lock(gRouteLock);
    gRoute = Route{mode, callback, context};
    return true;
}

DiagnosticPath::DiagnosticPath(const char* path) : outer_(tPath) { tPath = path; }
DiagnosticPath::~DiagnosticPath() { tPath = outer_; }

void NoteSystemError(int code) { tSystemError = code; }

int TakeSystemError() {
    const int code = tSystemError;
    tSystemError = 0;
    return code;
}

}  // namespace adec::platform
