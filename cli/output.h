#pragma once
// Everything the program writes: standard output with every write checked, and output files
// that appear only when complete.
#include <string>
#include <string_view>
#include <thread>

namespace adec_cli {

// Writes to standard output and flushes. The first failure is kept (see StdoutFailed) and
// every later write is skipped; false when the text was not written.
bool WriteStdout(std::string_view text);

// True once a write to standard output failed.
bool StdoutFailed();

// Flushes and closes standard output. When a write to it failed, says so on standard error
// ("WHO: cannot write to standard output: REASON"; nothing for a reader that went away) and
// returns 1; otherwise returns `status`.
int FinishStdout(const std::string& who, int status);

// The system's reason for an error number ("No such file or directory").
std::string Reason(int error);

// Why `path` cannot be opened for reading, in the system's words, or "" when it can: a
// symbolic link to nothing is called a dangling link.
std::string WhyUnreadable(const std::string& path);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// True when standard output is a regular file and `path` names it: an input that results are
// appended to (`adec info a.ogg >>a.ogg`) would be damaged.
bool IsStandardOutput(const std::string& path);

// True when both paths exist and name the same file (same device and inode, through any link).
bool SameFile(const std::string& a, const std::string& b);

// An output file. A regular file, or one that does not exist yet, is written to a temporary
// file in the same folder and renamed over the path by Commit, so a failure leaves no partial
// file and an existing file as it was; the new file gets the old one's permission bits (a new
// one 0666 less the umask). Anything else (a pipe, a terminal, /dev/stdout) is written
// directly and never removed. An uncommitted temporary file is removed with the object.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Prepares writing to `path`; false with the reason in `error` when it cannot be written.
    bool Prepare(const std::string& path, std::string& error);

    // The path to write the contents to: the temporary file, or the output itself.
    const std::string& WritePath() const { return temp_.empty() ? path_ : temp_; }
    bool Direct() const { return temp_.empty(); }

    // Writes all of `bytes` to the output (opened on the first call); false with the reason
    // in `error` on any failure.
    bool Write(const void* bytes, size_t n, std::string& error);

    // Puts the complete output in place; false with the reason in `error`.
    bool Commit(std::string& error);

private:
    std::string path_;    // the output as named
    std::string target_;  // the file it names (a symbolic link's target)
    std::string temp_;    // the temporary file, or empty when written directly
    int fd_ = -1;
    unsigned mode_ = 0666;
    bool committed_ = false;
};

// A path for a writer that takes only paths (the library's WAV writer) that leads to standard
// output itself: a pipe whose other end a thread copies to standard output. Writing the name
// /dev/stdout instead would reopen a file behind it from its start (or, for a regular file,
// replace it), losing what it held before.
class StdoutRelay {
public:
    StdoutRelay() = default;
    StdoutRelay(const StdoutRelay&) = delete;
    StdoutRelay& operator=(const StdoutRelay&) = delete;
    ~StdoutRelay();

    // Starts the copy; false with the reason in `error`.
    bool Start(std::string& error);
    // The path to write to while the relay runs.
    std::string Path() const;
    // Waits for the copy of everything written; false when standard output failed (see
    // StdoutFailed).
    bool Finish();

private:
    int read_ = -1;
    int write_ = -1;
    std::thread copier_;
};

}  // namespace adec_cli
