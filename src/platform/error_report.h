#pragma once
// The library's one diagnostic reporter: each message is one line on standard error, formatted
// printf-style within a bounded buffer (a longer line is cut), and never blocks.

namespace adec::platform {

// The error box: the message with its line ends dropped, then the text of a pending errno
// (which is cleared), " error is <text> (<number>)". "Error: " goes in front unless the
// message already begins with "Error". A format longer than 750 bytes is printed unformatted.
void ShowErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line exactly as formatted (its line ends dropped): no prefix, no errno text.
void ReportLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace adec::platform
