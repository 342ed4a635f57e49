/*
 * Expands command-line paths into a list of files, runs one job per file on several threads and
 * prints the results. CollectInputs comes first: it sends each folder through CollectFolder and
 * Walk, which pick files by extension, and passes other paths on unchanged. RunBatch then lets its
 * threads draw file numbers from one atomic counter and hand each result, failed or not, to a
 * shared Printer. The Printer's mutex guards the counters, the results held back for order and the
 * progress line, so lines from different threads do not mix.
 */
#include "batch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "json.h"
#include "output.h"

namespace adec_cli {
namespace {

const char* const kMusicExtensions[] = {".mp3", ".aac", ".m4a", ".mp4", ".ogg", ".oga", ".flac", ".opus"};

std::string MusicExtensions() {
    std::string list;
    for (const char* ext : kMusicExtensions) list += (list.empty() ? "" : " ") + std::string(ext);
    return list;
}

using Clock = std::chrono::steady_clock;

// (device, inode) of a folder, to tell a link back to a folder above it.
using FolderId = std::pair<dev_t, ino_t>;

// The music files under `folder`, following links to folders; a link back to a folder on the
// way down (a loop) is reported and not followed, as is every folder that cannot be read.
void Walk(const std::string& folder, std::set<FolderId>& above, std::vector<std::string>& out,
          std::vector<std::string>& problems) {
    // An empty folder name fails here, so folder.back() below has a last character to read.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        problems.push_back(folder + ": cannot read the folder: " + Reason(errno));
        return;
    }
    struct stat self{};
    // The set holds the folders on the current way down, not all folders visited. Two sibling
    // links to one folder are therefore both followed, and its files are listed twice under
    // different paths.
    if (::fstat(::dirfd(dir), &self) == 0) above.insert({self.st_dev, self.st_ino});
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> folders;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before every call because the work done on the previous entry may have set it.
    for (errno = 0;; errno = 0) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) problems.push_back(folder + ": cannot read the folder: " + Reason(errno));
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = prefix + name;
        // The type from the directory entry spares a stat for plain files. Links and entries of
        // unknown type need the stat below, which follows links.
        if (entry->d_type == DT_REG) {
            if (IsMusicFile(name)) out.push_back(path);
            continue;
        }
        if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) {
            // A dangling link or a file that cannot be looked at: a music file reports itself.
            if (IsMusicFile(name)) out.push_back(path);
        } else if (S_ISDIR(st.st_mode)) {
            if (above.count({st.st_dev, st.st_ino}) != 0) {
                problems.push_back(path + ": a link to a folder above it (a loop); not followed");
            } else {
                // Subfolders are only noted here and walked after closedir, so a deep tree does
                // not hold one open directory per level.
                folders.push_back(path);
            }
        } else if (S_ISREG(st.st_mode) && IsMusicFile(name)) {
            out.push_back(path);
        }
    }
    ::closedir(dir);
    for (const auto& sub : folders) Walk(sub, above, out, problems);
    // Taking the folder out again once its subfolders are done keeps it from looking like a loop
    // when a later sibling links to it.
    above.erase({self.st_dev, self.st_ino});
}

void CollectFolder(const std::string& folder, std::vector<std::string>& out, std::vector<std::string>& problems) {
    std::vector<std::string> found;
    std::set<FolderId> above;
    Walk(folder, above, found, problems);
    if (found.empty()) problems.push_back(folder + ": no audio files in the folder (" + MusicExtensions() + ")");
    // Only this folder's files are sorted before they are appended, so the order of the
    // command-line arguments is kept.
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

// Shared state of one batch: the results waiting for their turn, the output and the progress
// line (with the summary line at the end) on a terminal.
class Printer {
public:
    Printer(const char* verb, size_t total, const BatchOptions& options)
        : verb_(verb), total_(total), options_(options), pending_(total), terminal_(isatty(STDERR_FILENO) == 1) {}

    // Takes the result of file `index` from any worker. The progress line is erased before
    // anything is written and redrawn at the end, otherwise messages would land on top of it.
    void Done(size_t index, FileResult result) {
        std::lock_guard lock(mutex_);
        ClearProgress();
        if (!result.warning.empty()) std::fprintf(stderr, "adec %s: %s\n", verb_, result.warning.c_str());
        if (!result.error.empty()) {
            std::fprintf(stderr, "adec %s: %s\n", verb_, result.error.c_str());
            ++failed_;
        }
        ++done_;
        if (options_.unordered) {
            Print(result.json);
        } else {
            pending_[index] = std::move(result.json);
            // Prints the unbroken run of results that are ready. If file 2 finishes first it
            // waits; file 0 then prints alone, and file 1 prints itself and file 2. Failed files
            // carry JSON too, so they do not hold up the run.
            for (; next_ < total_ && pending_[next_]; ++next_) {
                Print(*pending_[next_]);
                pending_[next_].reset();
            }
        }
        ShowProgress();
    }

    // Clears the progress line and, on a terminal, sums the batch up in one line.
    void Finish() {
        std::lock_guard lock(mutex_);
        ClearProgress();
        if (!terminal_ || total_ == 0 || StdoutFailed()) return;
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        std::fprintf(stderr, "adec %s: %zu file%s, %zu failed, %.1f s\n", verb_, done_, done_ == 1 ? "" : "s", failed_,
                     seconds);
    }

private:
    void Print(const std::string& json) const {
        WriteStdout((options_.pretty ? Pretty(json) : json) + "\n");
    }

    void ShowProgress() {
        if (!terminal_) return;
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        // With 10 of 40 files done after 5 s the rate is 2 files/s and the ETA 30 / 2 = 15 s. The
        // tests for zero avoid a division by zero.
        const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
        const double eta = rate > 0 ? static_cast<double>(total_ - done_) / rate : 0;
        std::fprintf(stderr, "\r%zu/%zu files  %.1f files/s  ETA %.0f s ", done_, total_, rate, eta);
        std::fflush(stderr);
        shown_ = true;
    }

    void ClearProgress() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

    const char* verb_;
    size_t total_;
    BatchOptions options_;
    // One slot per file, empty until its result arrives and again after printing; stays unused
    // when results are printed unordered.
    std::vector<std::optional<std::string>> pending_;
    size_t next_ = 0;
    size_t done_ = 0;
    size_t failed_ = 0;
    bool terminal_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    std::mutex mutex_;
};

}  // namespace

FileResult ErrorResult(const std::string& path, const std::string& message, int result) {
    JsonObject obj;
    obj.Add("FilePath", path).Add("error", message);
    if (result != 0) obj.Add("result", result);
    // The non-empty error text is what marks the file as failed, for both the Printer and the
    // count in RunBatch.
    return {obj.Str(), path + ": " + message, ""};
}

bool IsMusicFile(const std::string& path) {
    const size_t dot = path.rfind('.');
    // The last dot must belong to the file name and have something before it: "a.b/c" and
    // "dir/.mp3" are refused, while "dir/Song.MP3" passes and is compared as ".mp3".
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos || dot == 0 || path[dot - 1] == '/') {
        return false;
    }
    std::string ext = path.substr(dot);
    // The unsigned char parameter matters, as tolower is undefined for negative values other than
    // EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* known : kMusicExtensions) {
        if (ext == known) return true;
    }
    return false;
}

std::vector<std::string> CollectInputs(const std::vector<std::string>& args, std::vector<std::string>& problems) {
    std::vector<std::string> files;
    for (const auto& arg : args) {
        struct stat st{};
        if (::stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) CollectFolder(arg, files, problems);
        else files.push_back(arg);  // a file, or a missing path that will report its own error
    }
    return files;
}

size_t RunBatch(const char* verb, const std::vector<std::string>& files, const BatchOptions& options,
                const std::function<FileResult(const std::string&)>& job) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // There are never more threads than files, and at least one even for an empty list. With 0
    // requested, 8 cores and 3 files, jobs is 3.
    const size_t jobs = std::min<size_t>(options.jobs == 0 ? cores : options.jobs, std::max<size_t>(files.size(), 1));
    Printer printer(verb, files.size(), options);
    std::atomic<size_t> next{0};
    std::atomic<size_t> failures{0};
    // Each worker takes the next number until the files run out. Exceptions must be caught inside,
    // since one leaving a thread's function would end the program.
    auto work = [&] {
        // A batch whose output cannot be written stops: its results would be lost.
        for (size_t i = next++; i < files.size() && !StdoutFailed(); i = next++) {
            FileResult result;
            try {
                result = IsStandardOutput(files[i]) ? ErrorResult(files[i], "is the standard output; not read")
                                                    : job(files[i]);
            } catch (const std::exception& e) {
                result = ErrorResult(files[i], e.what());
            }
            if (!result.error.empty()) ++failures;
            printer.Done(i, std::move(result));
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread runs work() itself; 3 jobs mean 2 extra threads.
    for (size_t t = 1; t < jobs; ++t) pool.emplace_back(work);
    work();
    // The threads use this function's locals by reference, so all must be joined before the
    // summary and the return.
    for (auto& thread : pool) thread.join();
    printer.Finish();
    return failures;
}

}  // namespace adec_cli
