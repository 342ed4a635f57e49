/*
 * Sends each diagnostic line to standard error, to a host callback or nowhere, according to one
 * process-wide route kept under a lock. The path named to the callback and the last system error
 * are kept per thread, so threads don't mix them up. ReportError only formats its text and passes
 * it to Diagnose.
 */
#include "platform/error_report.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace adec::platform {
namespace {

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

Route CurrentRoute() {
    std::lock_guard lock(gRouteLock);
    return gRoute;
}

}  // namespace

void ReportError(const char* message) {
    std::string line = "Error: ";
    line += message != nullptr ? message : "";
    line += '\n';
    Diagnose(ADEC_E_DAMAGED, line.c_str());
}

void Diagnose(int code, const char* line) {
    if (line == nullptr) return;
    // Works on a copy, so the lock is free again before the callback runs, and the callback may
    // itself change the route without deadlock.
    const Route route = CurrentRoute();
    if (route.mode == ADEC_DIAGNOSTICS_SILENT) return;
    if (route.mode == ADEC_DIAGNOSTICS_STDERR) {
        std::fputs(line, stderr);
        return;
    }
    std::string message(line);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    route.callback(route.context, tPath != nullptr ? tPath : "", code, message.c_str());
}

bool SetDiagnosticRoute(int mode, AdecDiagnosticFn callback, void* context) {
    const bool known = mode == ADEC_DIAGNOSTICS_STDERR || mode == ADEC_DIAGNOSTICS_SILENT ||
                       (mode == ADEC_DIAGNOSTICS_CALLBACK && callback != nullptr);
    if (!known) return false;
    std::lock_guard lock(gRouteLock);
    gRoute = Route{mode, callback, context};
    return true;
}

// Keeps the pointer, not a copy, so the path must outlive this object.
DiagnosticPath::DiagnosticPath(const char* path) : outer_(tPath) { tPath = path; }
DiagnosticPath::~DiagnosticPath() { tPath = outer_; }

void NoteSystemError(int code) { tSystemError = code; }

int TakeSystemError() {
    const int code = tSystemError;
    tSystemError = 0;
    return code;
}

}  // namespace adec::platform
