#pragma once
// The library's one diagnostic reporter: each message is one line, formatted printf-style
// within a bounded buffer (a longer line is cut). By default it goes to standard error and
// never blocks; a host can silence the lines or take them through a callback
// (AdecSetDiagnostics). Also the thread's note of the system's reason for the last failed
// write, which the exports hand to their callers.
#include "adec.h"

namespace adec::platform {

// The error box: the message with its line ends dropped, then the text of a pending errno
// (which is cleared), " error is <text> (<number>)". "Error: " goes in front unless the
// message already begins with "Error". A format longer than 750 bytes is printed unformatted.
// Its cause (ADEC_E_...) is read from the message: "Error opening file" with a pending errno
// is a file that did not open, without one a file that is no MP4 or AAC; a decoder that
// cannot be set up is a format not read; anything else a damaged stream.
void ShowErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line exactly as formatted (its line ends dropped): no prefix, no errno text; `cause` is
// the ADEC_E_... cause it reports.
void ReportLine(int cause, const char* format, ...) __attribute__((format(printf, 2, 3)));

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
