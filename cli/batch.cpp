#include "batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "json.h"

namespace adec_cli {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void CollectFolder(const std::string& folder, std::vector<std::string>& out, std::vector<std::string>& problems) {
    std::vector<std::string> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && IsMusicFile(it->path().string())) found.push_back(it->path().string());
    }
    if (ec) problems.push_back(folder + ": " + ec.message());
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

// Shared state of one batch: the results waiting for their turn, the output and the progress line.
class Printer {
public:
    Printer(const char* verb, size_t total, const BatchOptions& options)
        : verb_(verb), total_(total), options_(options), pending_(total), progress_(isatty(STDERR_FILENO) == 1) {}

    void Done(size_t index, FileResult result) {
        std::lock_guard lock(mutex_);
        ClearProgress();
        if (!result.error.empty()) std::fprintf(stderr, "adec %s: %s\n", verb_, result.error.c_str());
        ++done_;
        if (options_.unordered) {
            Print(result.json);
        } else {
            pending_[index] = std::move(result.json);
            for (; next_ < total_ && pending_[next_]; ++next_) {
                Print(*pending_[next_]);
                pending_[next_].reset();
            }
        }
        FlushNow();
        ShowProgress();
    }

    void Finish() {
        std::lock_guard lock(mutex_);
        ClearProgress();
        std::fflush(stdout);
    }

private:
    // Results reach a reader within kFlushEvery rather than one write per file (which the
    // workers would wait on, one after another, over a large folder).
    static constexpr std::chrono::milliseconds kFlushEvery{50};
    void FlushNow() {
        const Clock::time_point now = Clock::now();
        if (now - lastFlush_ < kFlushEvery) return;
        std::fflush(stdout);
        lastFlush_ = now;
    }

    void Print(const std::string& json) const {
        const std::string text = options_.pretty ? Pretty(json) : json;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }

    void ShowProgress() {
        if (!progress_) return;
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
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
    std::vector<std::optional<std::string>> pending_;
    size_t next_ = 0;
    size_t done_ = 0;
    bool progress_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastFlush_{};
    std::mutex mutex_;
};

}  // namespace

FileResult ErrorResult(const std::string& path, const std::string& message, int result) {
    JsonObject obj;
    obj.Add("FilePath", path).Add("error", message);
    if (result != 0) obj.Add("result", result);
    return {obj.Str(), path + ": " + message};
}

bool IsMusicFile(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".mp3" || ext == ".aac" || ext == ".m4a" || ext == ".mp4" || ext == ".ogg" || ext == ".oga";
}

std::vector<std::string> CollectInputs(const std::vector<std::string>& args, std::vector<std::string>& problems) {
    std::vector<std::string> files;
    for (const auto& arg : args) {
        std::error_code ec;
        if (fs::is_directory(arg, ec)) CollectFolder(arg, files, problems);
        else files.push_back(arg);  // a file, or a missing path that will report its own error
    }
    return files;
}

size_t RunBatch(const char* verb, const std::vector<std::string>& files, const BatchOptions& options,
                const std::function<FileResult(const std::string&)>& job) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t jobs = std::min<size_t>(options.jobs == 0 ? cores : options.jobs, std::max<size_t>(files.size(), 1));
    Printer printer(verb, files.size(), options);
    std::atomic<size_t> next{0};
    std::atomic<size_t> failures{0};
    auto work = [&] {
        for (size_t i = next++; i < files.size(); i = next++) {
            FileResult result;
            try {
                result = job(files[i]);
            } catch (const std::exception& e) {
                result = ErrorResult(files[i], e.what());
            }
            if (!result.error.empty()) ++failures;
            printer.Done(i, std::move(result));
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < jobs; ++t) pool.emplace_back(work);
    work();
    for (auto& thread : pool) thread.join();
    printer.Finish();
    return failures;
}

}  // namespace adec_cli
