#include "child_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#ifndef __has_feature
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || __has_feature(address_sanitizer) || \
    __has_feature(thread_sanitizer)
#define ADEC_ROBUST_SANITIZED 1
#else
#define ADEC_ROBUST_SANITIZED 0
#endif

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

// libvorbisfile 1.3.7 loses the serial-number list of a chained file whose later link has
// damaged headers when ov_open fails (8 bytes a link; regressions/vorbisfile-open-leak.ogg).
// libopusfile 0.12 likewise loses the comment records of a damaged chain when op_open fails
// (regressions/opusfile-open-leak.opus: a plain op_open_memory of it leaks the same). The
// libraries have already released the stream by then, so nothing of ours holds the memory.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\nleak:libopusfile.so\n"; }

namespace adec_robust {
namespace {

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

[[noreturn]] void ChildMain(int fd, const std::function<std::string()>& body) {
    // The branches' messages about bad input would drown the findings; the sanitizers
    // write to the descriptor itself, so their reports still show.
    if (FILE* null = std::fopen("/dev/null", "w")) stderr = null;
    std::string report = body();
    if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
        report += "memory leaked (see the sanitizer's report above); ";
    }
    WriteAll(fd, report);
    ::close(fd);
    ::_exit(0);
}

}  // namespace

bool UnderSanitizer() { return ADEC_ROBUST_SANITIZED != 0; }
double TimeScale() { return UnderSanitizer() ? 6.0 : 1.0; }

std::string ChildOutcome::Describe() const {
    if (timedOut) return "hang (time limit exceeded) " + report;
    if (crashed) return "crash " + report;
    return report;
}

ChildOutcome RunInChild(const std::function<std::string()>& body, double timeoutSeconds) {
    ChildOutcome outcome;
    int fds[2];
    if (::pipe(fds) != 0) {
        outcome.crashed = true;
        outcome.report = "no pipe";
        return outcome;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ChildMain(fds[1], body);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        outcome.report.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (outcome.timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!outcome.timedOut && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        outcome.crashed = true;
        outcome.report += WIFSIGNALED(status) ? " signal " + std::to_string(WTERMSIG(status))
                                              : " exit " + std::to_string(WEXITSTATUS(status));
    }
    return outcome;
}

}  // namespace adec_robust
