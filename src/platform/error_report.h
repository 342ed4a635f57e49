#pragma once
// The library's user-facing diagnostics: by default a line on standard error, never
// blocking; a host can silence them or take them through a callback (AdecSetDiagnostics).
// Also the thread's note of the system's reason for the last failed write, which the
// exports hand to their callers.
#include "adec.h"

namespace adec::platform {

// Writes "Error: <message>" and a newline as a diagnostic of cause ADEC_E_DAMAGED.
void ReportError(const char* message);

// Sends one diagnostic: `line` is the text as standard error gets it (line end included);
// `code` the ADEC_E_... cause it reports.
void Diagnose(int code, const char* line);

// Where diagnostics go (ADEC_DIAGNOSTICS_...); false, changing nothing, for an unknown
// mode or a callback mode without a callback.
bool SetDiagnosticRoute(int mode, AdecDiagnosticFn callback, void* context);

// While one lives, the calling thread's diagnostics name `path` (nesting restores the outer one).
class DiagnosticPath {
public:
    explicit DiagnosticPath(const char* path);
    ~DiagnosticPath();
    DiagnosticPath(const DiagnosticPath&) = delete;
    DiagnosticPath& operator=(const DiagnosticPath&) = delete;

private:
    const char* outer_;
};

// The calling thread's note of why the last write failed (an errno value; 0: none).
void NoteSystemError(int code);
// Returns the note and clears it.
int TakeSystemError();

}  // namespace adec::platform
