/*
 * Sends bytes out by two routes, each recording or returning the system's reason when it fails.
 * Text for standard output passes through one mutex and one kept error number, which FinishStdout
 * turns into the exit status as the last step. An OutputFile goes through Prepare, Write and
 * Commit in that order: Prepare chooses between a temporary beside the target and direct writing,
 * and Commit's rename puts a temporary under the target's name. StdoutRelay feeds whatever is
 * written to its pipe into WriteStdout from a thread of its own.
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace adec_cli {
namespace {

// The errno of the first failed write, 0 while there is none. It is atomic because StdoutFailed
// reads it without taking the mutex.
std::atomic<int> stdoutError{0};
std::mutex stdoutMutex;

// The exchange stores only while the value is still 0, so a later failure cannot hide the first:
// EPIPE followed by EIO stays EPIPE. An errno of 0 is stored as EIO, since 0 would read as no
// failure.
void NoteStdoutError(int error) {
    int none = 0;
    stdoutError.compare_exchange_strong(none, error != 0 ? error : EIO);
}

// The system may accept fewer bytes than asked, so the loop goes on from where it stopped: 4
// accepted out of 10 leaves 6 for the next turn. With n at 0 nothing is called and the result is
// true.
bool WriteAll(int fd, const char* bytes, size_t n, int& error) {
    while (n > 0) {
        const ssize_t written = ::write(fd, bytes, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A result of 0 sets no errno and would repeat forever, so it ends the loop as a full
            // disk.
            error = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

unsigned NewFileMode() {
    // The umask can only be read by setting it; the program reads it before it starts threads.
    static const unsigned mode = [] {
        // With a umask of 022 the mode is 0666 & ~022 = 0644. Prepare needs it because mkostemp
        // creates its file with 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666u & ~static_cast<unsigned>(mask);
    }();
    return mode;
}

}  // namespace

bool WriteStdout(std::string_view text) {
    // The lock spans the check, the write and the flush, so texts from the relay's thread and
    // other callers do not mix. Flushing here makes a failure show in this call instead of at
    // exit.
    std::lock_guard lock(stdoutMutex);
    if (stdoutError.load() != 0) return false;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        NoteStdoutError(errno);
        return false;
    }
    return true;
}

bool StdoutFailed() { return stdoutError.load() != 0; }

int FinishStdout(const std::string& who, int status) {
    {
        std::lock_guard lock(stdoutMutex);
        // ferror also catches a failed stdio write that did not come through WriteStdout.
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) NoteStdoutError(errno);
        // Closing reports what a file system may hold back until then (a full disk over NFS).
        if (std::fclose(stdout) != 0 && errno != EBADF) NoteStdoutError(errno);
    }
    const int error = stdoutError.load();
    if (error == 0) return status;
    // A reader that went away gets no message, but the status is still 1.
    if (error != EPIPE) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", who.c_str(), Reason(error).c_str());
    }
    return 1;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Reason(int error) { return std::strerror(error); }

std::string WhyUnreadable(const std::string& path) {
    // O_NONBLOCK keeps a named pipe without a writer from blocking the open, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Saved first, because lstat may overwrite errno.
        const int error = errno;
        struct stat link{};
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return Reason(error) + " (a dangling link)";
        }
        return Reason(error);
    }
    struct stat st{};
    // Opening a folder read-only succeeds, so it takes fstat to find that it cannot be read as a
    // file.
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return folder ? Reason(EISDIR) : "";
}

bool IsStandardOutput(const std::string& path) {
    // Looked up on the first call and kept, so later calls compare with standard output as it was
    // then. When it is not a regular file, the answer is false for every path.
    static const struct Out {
        bool regular;
        dev_t dev;
        ino_t ino;
    } out = [] {
        struct stat st{};
        const bool regular = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
        return Out{regular, st.st_dev, st.st_ino};
    }();
    struct stat st{};
    return out.regular && ::stat(path.c_str(), &st) == 0 && st.st_dev == out.dev && st.st_ino == out.ino;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

StdoutRelay::~StdoutRelay() { Finish(); }

bool StdoutRelay::Start(std::string& error) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return error = Reason(errno), false;
    read_ = ends[0];
    write_ = ends[1];
    // The thread ends when read returns 0, which happens only after every descriptor for the write
    // end is closed, including one a writer opened through Path.
    copier_ = std::thread([fd = read_] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // After a failure the rest is drained, so the writer never waits on a full pipe.
            WriteStdout(std::string_view(buffer, static_cast<size_t>(n)));
        }
    });
    return true;
}

// Opening this name gives a further descriptor for the same pipe. It works only between Start and
// Finish, while write_ is open.
std::string StdoutRelay::Path() const { return "/proc/self/fd/" + std::to_string(write_); }

bool StdoutRelay::Finish() {
    // The order matters: closing the write end lets the thread see the end of the data, joining
    // waits for its last copy, and only then may the descriptor it reads be closed. Each step
    // checks its own state, so the destructor can call this again.
    if (write_ >= 0) ::close(write_), write_ = -1;
    if (copier_.joinable()) copier_.join();
    if (read_ >= 0) ::close(read_), read_ = -1;
    return !StdoutFailed();
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

bool OutputFile::Prepare(const std::string& path, std::string& error) {
    path_ = target_ = path;
    struct stat st{};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // ENOENT passes here because the file may be about to be created. A dangling link gives ENOENT
    // too and is caught by the lstat below.
    if (!exists && errno != ENOENT) return error = Reason(errno), false;
    // The system's names for open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are
    // written through, whatever they lead to: replacing them would miss the descriptor.
    const bool descriptorName = path == "/dev/stdout" || path == "/dev/stderr" || path.rfind("/dev/fd/", 0) == 0 ||
                                (path.rfind("/proc/", 0) == 0 && path.find("/fd/") != std::string::npos);
    if (descriptorName || (exists && !S_ISREG(st.st_mode))) {
        if (exists && S_ISDIR(st.st_mode)) return error = Reason(EISDIR), false;
        // Leaving temp_ empty is what marks direct writing for Write, Commit and WritePath.
        return true;
    }
    struct stat link{};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!exists) return error = Reason(ENOENT) + " (a dangling link)", false;
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) return error = Reason(errno), false;
        // Renaming over the link's own path would replace the link, so the rename goes to the file
        // behind it.
        target_ = resolved;
    }
    mode_ = exists ? (st.st_mode & 07777) : NewFileMode();
    // The temporary shares the target's folder because rename cannot cross file systems: out/a.wav
    // gives out/.a.wav.XXXXXX.
    std::string name = FolderOf(target_) + "/." + BaseName(target_) + ".XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return error = Reason(errno), false;
    temp_ = name;
    return true;
}

bool OutputFile::Write(const void* bytes, size_t n, std::string& error) {
    // A temporary is already open from Prepare, so this opens only direct output, which stays
    // untouched until the first write.
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ < 0) return error = Reason(errno), false;
    }
    int code = 0;
    if (!WriteAll(fd_, static_cast<const char*>(bytes), n, code)) return error = Reason(code), false;
    return true;
}

bool OutputFile::Commit(std::string& error) {
    const int fd = fd_;
    // Cleared before the close so that the destructor cannot close the same number again.
    fd_ = -1;
    const bool modeSet = temp_.empty() || ::fchmod(fd, mode_) == 0;
    // Kept because the close below may change errno. The close comes before the rename so that an
    // error it reports leaves the existing file in place.
    const int modeError = errno;
    if (fd >= 0 && ::close(fd) != 0) return error = Reason(errno), false;
    if (!modeSet) return error = Reason(modeError), false;
    if (temp_.empty()) return true;
    // If this fails, committed_ stays false and the destructor removes the temporary.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        return error = Reason(errno), false;
    }
    committed_ = true;
    return true;
}

}  // namespace adec_cli
