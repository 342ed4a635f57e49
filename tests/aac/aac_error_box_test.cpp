// The AAC path's error report: one line on standard error, formatted within bounds.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "platform/error_report.h"
#include "aac_fixtures.h"

namespace {

std::string Report(const std::function<void()>& fn) { return aac_test::CaptureStderr(fn); }

TEST(AacErrorBox, OneLineWithErrorInFrontOnce) {
    // A pending errno would be added to the first line, so it is cleared before the exact texts
    // are compared.
    errno = 0;
    EXPECT_EQ(Report([] { adec::platform::ShowErrorBox("Reading from MP4 file failed.\n"); }),
              "Error: Reading from MP4 file failed.\n");
    EXPECT_EQ(Report([] { adec::platform::ShowErrorBox("Error: %s\n", "Bitstream value not allowed"); }),
              "Error: Bitstream value not allowed\n");
    EXPECT_EQ(Report([] { adec::platform::ShowErrorBox("Error opening file: %s\n", "/x/y.aac"); }),
              "Error opening file: /x/y.aac\n");
}

TEST(AacErrorBox, PendingErrnoIsNamedBeforeTheLineEndAndCleared) {
    const std::string line = Report([] {
        // Set inside the callback, after the capture has opened its file, so that those system
        // calls cannot change the value under test.
        errno = ENOENT;
        adec::platform::ShowErrorBox("Error opening file: %s\n", "a.aac");
    });
    EXPECT_EQ(line, "Error opening file: a.aac error is " + std::string(std::strerror(ENOENT)) + " (2)\n");
    EXPECT_EQ(errno, 0);
}

TEST(AacErrorBox, LongTextsAreBounded) {
    const std::string longFormat(800, 'f');
    // The format itself is too long here, so its raw text is expected behind the overflow mark and
    // the arguments play no part.
    std::string line = Report([&] { adec::platform::ShowErrorBox(longFormat.c_str(), 1, 2, 3); });  // not formatted
    EXPECT_EQ(line, "Error: <buffer overflow>  " + longFormat + "\n");
    const std::string longArgument(5000, 'a');
    line = Report([&] { adec::platform::ShowErrorBox("Error: %s\n", longArgument.c_str()); });
    // Here only the expanded text is too long: of more than 5000 characters the first 1023 stay,
    // and the line must still be closed.
    EXPECT_EQ(line.size(), 1024u);  // 1023 characters and the line end
    EXPECT_EQ(line.back(), '\n');
}

}  // namespace
