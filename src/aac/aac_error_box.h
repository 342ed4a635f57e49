#pragma once
// The AAC path's error report: one line on standard error that never blocks.

namespace adec::aac {

// Formats the message printf-style into a bounded buffer, adds the text of a pending
// errno (and clears it), and writes the line. "Error: " is put in front unless the
// message already begins with "Error".
void ShowErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace adec::aac
