#pragma once
// The library's one user-facing error report: a line on standard error, never blocking.

namespace adec::platform {

// Writes "Error: <message>" and a newline to standard error.
void ReportError(const char* message);

}  // namespace adec::platform
