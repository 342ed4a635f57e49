// The db verb: a store of whole-track codes (add, query, dups, remove, stats) over adec_store.h.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "adec_store.h"
#include "batch.h"
#include "json.h"
#include "svg.h"
#include "text.h"
#include "verbs.h"

namespace adec_cli {
namespace {

namespace fs = std::filesystem;

// Each file that the add verb codes is coded with these same values.
constexpr TIndexParams kParams{45000, 3000, 100, 15000};

// Lets StorePtr close the store on every return path; unique_ptr does not call it for null.
struct StoreClose {
    void operator()(adec_store* s) const { adec_store_close(s); }
};
using StorePtr = std::unique_ptr<adec_store, StoreClose>;

// Opens the store named by --db; prints the reason and returns null on failure.
StorePtr OpenStore(const char* verb, const ParsedArgs& parsed, int flags) {
    char err[512] = {0};
    adec_store* s = nullptr;
    const int rc = adec_store_open(parsed.values.at("--db").c_str(), flags, &s, err, sizeof err);
    if (rc != ADEC_STORE_OK) {
        std::fprintf(stderr, "adec db %s: the store cannot be opened: %s\n", verb, err);
        return nullptr;
    }
    return StorePtr(s);
}

// The JSON text of a path, and beside it (when the bytes are not valid UTF-8, so the text
// shows U+FFFD) an exact form: every byte outside a valid UTF-8 sequence as \xHH, a backslash
// as \\.
void AddPath(JsonObject& obj, const char* key, std::string_view path) {
    obj.Add(key, path);
    // For a path that is valid UTF-8 the plain member is already exact, so no second one is added.
    if (ValidUtf8(path, "") == path) return;
    std::string exact;
    char buf[8];
    for (size_t i = 0; i < path.size();) {
        const size_t n = Utf8SequenceLength(path, i);
        if (n == 0) {
            // The cast keeps a byte such as 0xFF from being widened to a negative int and printed
            // with leading F digits. The result is 4 characters and a terminator, which fits the
            // buffer.
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(path[i]));
            exact += buf;
            ++i;
        } else {
            for (size_t k = 0; k < n; ++k) {
                // Doubling the backslash keeps a name that really contains the text \xFF apart
                // from an escaped byte. The bytes 61 5C FF come out as a\\\xFF.
                if (path[i + k] == '\\') exact += '\\';
                exact += path[i + k];
            }
            i += n;
        }
    }
    obj.Add(std::string(key) + "Bytes", exact);
}

// The view points into the track's own memory, so it must not be used after the matches or groups
// that hold the track are freed.
std::string_view PathOf(const adec_store_track& t) { return std::string_view(t.path, t.path_len); }

// The stored track's members after its path.
void AddTrackDetails(JsonObject& obj, const adec_store_track& t) {
    if (t.source[0] != '\0') obj.Add("Source", t.source);
    obj.Add("Title", Field(t.meta.Title, sizeof t.meta.Title));
    obj.Add("Artist", Field(t.meta.Artist, sizeof t.meta.Artist));
    obj.Add("Album", Field(t.meta.Album, sizeof t.meta.Album));
    obj.Add("DurationMs", t.duration_ms);
    obj.Add("FormatName", Field(t.meta.FormatName, sizeof t.meta.FormatName));
    obj.Add("Bitrate", t.meta.Bitrate);
    obj.Add("QualityClass", t.meta.QualityClass);
}

// The path a track is stored under: absolute, without "." and ".." (links are kept as named).
std::string StoredPath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return path;
    // The path is cleaned up as text only, so the file need not exist. From /music, "x/../a.mp3"
    // becomes "/music/a.mp3". AddVerb and RemoveVerb both use this, so the same argument from the
    // same folder gives the same stored path.
    return p.lexically_normal().string();
}

std::string SourceOf(const ParsedArgs& parsed) {
    return parsed.values.count("--source") != 0 ? parsed.values.at("--source") : std::string();
}

// ---- add ----

struct Work {
    std::string input;   // as given
    std::string stored;  // as stored
    // Taken from the stat made before coding, then used for the check of what is current and for
    // the write. A file changed while it is being coded is thus stored with its earlier size and
    // time.
    int64_t size = 0, mtimeNs = 0;
};

// The outcome of coding one file, passed from a worker to the writing thread. When rc is 0 the two
// lists own buffers that must be released with FreeBuffer exactly once, by whoever holds the item
// last.
struct Coded {
    size_t index = 0;
    int rc = 0;
    TMetaData meta{};
    TCodeList envelope{}, feature{};
    int32_t frames = 0;
};

// Negative is this verb's own mark for a path that RecordFor refused; the other values come from
// the library. The order matters little except that the last text takes all that remains, such as
// 1 or 3.
const char* CodingFailure(int rc) {
    if (rc < 0) return "the path is longer than the library's 255-byte record";
    if (rc == 2) return "nothing decoded";
    if (rc >= 10) return "no codes: shorter than 15 s, or silent";
    return "not a readable audio file";
}

// The progress line of the add verb. It has no lock, so only the thread that runs AddVerb may use
// it. The destructor erases the line on early returns too.
class Progress {
public:
    explicit Progress(size_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}
    ~Progress() { Clear(); }
    void Step(size_t done) {
        if (!shown_) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        const double eta = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
        std::fprintf(stderr, "\r%zu/%zu files  %.1f files/s  ETA %.0f s ", done, total_, rate, eta);
        std::fflush(stderr);
    }
    void Clear() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }

private:
    size_t total_;
    bool shown_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Reports one failed file twice: as a message on standard error and as a JSON error object on
// standard output.
void Report(const std::string& path, const std::string& message, bool pretty, Progress& progress) {
    progress.Clear();
    std::fprintf(stderr, "adec db add: %s: %s\n", path.c_str(), message.c_str());
    PrintJson(ErrorResult(path, message).json, pretty);
}

// Works in three stages: list the inputs and drop those already current, code the rest on worker
// threads, and write the codes from this thread as they arrive. Workers and writer meet in a
// bounded queue. A file that cannot be coded is counted and passed over, while an error of the
// store ends the run.
int AddVerb(const ParsedArgs& parsed) {
    // 0 stands for no --jobs, since the option accepts only 1 to 1024.
    long long jobs = 0;
    if (parsed.values.count("--jobs") != 0 && !ParseInt(parsed.values.at("--jobs"), 1, 1024, jobs))
        return UsageError("db add", "--jobs takes a number from 1 to 1024");
    if (parsed.positional.empty()) return UsageError("db add", "no file or folder given");
    const bool pretty = parsed.Has("--pretty");
    std::vector<std::string> problems;
    const std::vector<std::string> inputs = CollectInputs(parsed.positional, problems);
    for (const auto& p : problems) std::fprintf(stderr, "adec db add: %s\n", p.c_str());
    StorePtr store = OpenStore("add", parsed, ADEC_STORE_OPEN_CREATE);
    if (store == nullptr) return 1;
    const std::string source = SourceOf(parsed);

    size_t added = 0, replaced = 0, skipped = 0, failed = 0;
    Progress progress(inputs.size());
    std::vector<Work> work;
    std::set<std::pair<dev_t, ino_t>> seen;  // each file once, whatever links name it
    for (const std::string& input : inputs) {
        struct stat sb {};
        // stat follows links, so a link to a regular file passes, while a pipe, a device or a
        // missing path is reported as failed.
        if (::stat(input.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
            Report(input, "cannot open file", pretty, progress);
            ++failed;
            continue;
        }
        // The first name wins: if b.mp3 is a link to a.mp3 and comes later, only a.mp3 is stored.
        // The repeat counts neither as skipped nor as failed.
        if (!seen.insert({sb.st_dev, sb.st_ino}).second) continue;
        // The seconds are widened to 64 bits before the multiplication; 1 s and 5 ns give
        // 1000000005.
        Work w{input, StoredPath(input), sb.st_size,
               static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec};
        int current = 0;
        if (adec_store_is_current(store.get(), source.c_str(), w.stored.data(), w.stored.size(), w.size, w.mtimeNs,
                                  &current) != ADEC_STORE_OK) {
            std::fprintf(stderr, "adec db add: %s\n", adec_store_errmsg(store.get()));
            // A plain return is possible here because no worker thread has been started yet.
            return 1;
        }
        if (current != 0) {
            ++skipped;
            continue;
        }
        work.push_back(std::move(w));
    }

    // Workers code; this thread alone writes, one transaction per file.
    std::mutex mutex;
    // `ready` wakes the writer when an item is queued, and `room` wakes a worker when one is taken
    // out.
    std::condition_variable ready, room;
    std::deque<Coded> done;
    std::atomic<size_t> next{0};
    bool stop = false;  // under mutex
    // The floor of 1 keeps the queue limit above zero even with nothing to do. With 8 cores and 3
    // files there are 3 threads and room for 6 items.
    const size_t threads = std::min<size_t>(jobs > 0 ? static_cast<size_t>(jobs) : std::max(1u, std::thread::hardware_concurrency()),
                                            std::max<size_t>(work.size(), 1));
    // The limit keeps coded files from piling up in memory when the store writes more slowly than
    // the workers code.
    const size_t maxQueued = 2 * threads;
    auto code = [&] {
        for (size_t i = next++; i < work.size(); i = next++) {
            Coded c;
            c.index = i;
            // The record carries the path to the library, so it must be filled first; on refusal
            // the library is not called.
            if (!RecordFor(work[i].input, c.meta)) {
                c.rc = -1;
            } else {
                c.rc = ProcessFileCodes(&c.meta, &c.envelope, &c.feature, &kParams, &c.frames);
            }
            // The lock is taken only after the coding, so files are coded in parallel and just the
            // queue is shared.
            std::unique_lock lock(mutex);
            // `stop` is part of the condition because after a store failure nobody empties the
            // queue; a worker waiting only for space would never wake and the join would hang.
            room.wait(lock, [&] { return done.size() < maxQueued || stop; });
            if (stop) {
                // This item never reached the queue, so the worker still owns its buffers.
                if (c.rc == 0) {
                    FreeBuffer(c.envelope.Items);
                    FreeBuffer(c.feature.Items);
                }
                return;
            }
            // From here the queued copy owns the buffers, and the worker must not free them.
            done.push_back(c);
            ready.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads && !work.empty(); ++t) pool.emplace_back(code);
    int fatal = 0;
    size_t received = 0;
    // Every work item puts exactly one entry in the queue, failures included, so counting entries
    // is enough to know when all are done. They arrive in the order they finish, and c.index leads
    // back to the file.
    for (; received < work.size() && fatal == 0; ++received) {
        Coded c;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return !done.empty(); });
            c = done.front();
            done.pop_front();
            room.notify_one();
        }
        const Work& w = work[c.index];
        if (c.rc != 0) {
            Report(w.input, CodingFailure(c.rc), pretty, progress);
            ++failed;
            // Skipped files count as done because the total given to Progress covers all inputs.
            progress.Step(received + 1 + skipped);
            continue;
        }
        // The structure borrows pointers to the source, the path and the record, which all outlive
        // the call. The duration is computed in 64 bits and capped: 21474837 frames would give
        // 2147483700, just above INT32_MAX.
        adec_store_track_in in{source.c_str(), w.stored.data(), w.stored.size(), w.size, w.mtimeNs,
                               static_cast<int32_t>(std::min<int64_t>(int64_t{c.frames} * 100, INT32_MAX)), &c.meta};
        int outcome = 0;
        const int rc = adec_store_add_codes(store.get(), &in, &c.envelope, &c.feature, &outcome);
        // The buffers are released whatever the result was, before any branch can leave this pass
        // of the loop.
        FreeBuffer(c.envelope.Items);
        FreeBuffer(c.feature.Items);
        if (rc == ADEC_STORE_OK) {
            (outcome == ADEC_STORE_REPLACED ? replaced : added)++;
        } else if (rc == ADEC_STORE_NO_CODES) {
            // 13 only selects the "no codes" text, as any value from 10 up would. This is a
            // failure of one file, so the loop goes on.
            Report(w.input, CodingFailure(13), pretty, progress);
            ++failed;
        } else {
            // The store itself failed (disk full, busy, damaged): nothing more can be written.
            progress.Clear();
            std::fprintf(stderr, "adec db add: %s: %s\n", w.input.c_str(), adec_store_errmsg(store.get()));
            // Ends the loop after this pass.
            fatal = rc;
        }
        progress.Step(received + 1 + skipped);
    }
    {
        // Set under the mutex so that a worker which has just tested the condition cannot miss the
        // change before it falls asleep.
        std::lock_guard lock(mutex);
        stop = true;
    }
    room.notify_all();
    for (auto& t : pool) t.join();
    // After the joins no other thread uses the queue. Items remain only when the loop ended early,
    // and their buffers still have to be freed.
    for (Coded& c : done) {
        if (c.rc == 0) {
            FreeBuffer(c.envelope.Items);
            FreeBuffer(c.feature.Items);
        }
    }
    progress.Clear();
    // The loop has already counted the failing file in `received`. With 10 files and a store
    // failure on the third, received is 3 and 10 - 3 + 1 = 8 are added: that file and the 7 after
    // it.
    if (fatal != 0) failed += work.size() - received + 1;  // the file that met the failure and those after it
    JsonObject summary;
    summary.Add("Added", static_cast<long long>(added)).Add("Replaced", static_cast<long long>(replaced));
    summary.Add("Skipped", static_cast<long long>(skipped)).Add("Failed", static_cast<long long>(failed));
    PrintJson(summary.Str(), pretty);
    // Skipped files do not spoil the status; a failed file, an input problem or a store error
    // does.
    return failed == 0 && problems.empty() && fatal == 0 ? 0 : 1;
}

// ---- query ----

int QueryVerb(const ParsedArgs& parsed) {
    if (parsed.positional.empty()) return UsageError("db query", "no file given");
    StorePtr store = OpenStore("query", parsed, ADEC_STORE_OPEN_READ_ONLY);
    if (store == nullptr) return 1;
    const bool pretty = parsed.Has("--pretty");
    int status = 0;
    for (const std::string& path : parsed.positional) {
        adec_store_matches* m = nullptr;
        const int rc = adec_store_query_file(store.get(), path.c_str(), &m);
        if (rc != ADEC_STORE_OK) {
            // The text is copied at once, as it is used for both the message and the JSON object.
            const std::string message = adec_store_errmsg(store.get());
            std::fprintf(stderr, "adec db query: %s: %s\n", path.c_str(), message.c_str());
            PrintJson(ErrorResult(path, message).json, pretty);
            status = 1;
            // Unreadable audio or missing codes concern this file alone, so the next one is tried;
            // other results end the loop.
            if (rc != ADEC_STORE_AUDIO && rc != ADEC_STORE_NO_CODES) break;  // the store failed
            continue;
        }
        std::string matches = "[";
        for (size_t i = 0; i < m->count; ++i) {
            const adec_store_match& x = m->items[i];
            JsonObject o;
            AddPath(o, "FilePath", PathOf(x.track));
            o.Add("Score", x.score).Add("OffsetMs", x.offset_ms).Add("Agreeing", x.agreeing);
            AddTrackDetails(o, x.track);
            matches += (i ? "," : "") + o.Str();
        }
        matches += "]";
        JsonObject obj;
        // The array is already JSON text, so it goes in raw; Add would be for plain values.
        obj.Add("FilePath", path).AddRaw("Matches", matches);
        obj.Add("QueryCodes", m->query_envelope_codes).Add("Threshold", m->threshold);
        // Freed only after the tracks, the code count and the threshold have been copied into the
        // JSON objects, since PathOf gives views into this memory.
        adec_store_free_matches(m);
        PrintJson(obj.Str(), pretty);
    }
    return status;
}

// ---- dups ----

std::string HtmlEscaped(std::string_view text) {
    // Makes text fit for HTML content and quoted attributes: "A<B & C" becomes "A&lt;B &amp; C".
    // Bytes outside valid UTF-8 are replaced by U+FFFD first.
    std::string out;
    for (const char c : ValidUtf8(text, "\xEF\xBF\xBD")) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed
            // and every non-ASCII letter would turn into question marks. Tabs and line breaks are
            // replaced as well.
            default: out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

// Hands the library's sample buffer back through FreeBuffer instead of delete.
struct SamplesRelease {
    void operator()(int16_t* p) const { FreeBuffer(p); }
};

// The member's waveform as an inline SVG (the wave verb's drawing), or a note when the file
// cannot be read now.
std::string MemberWave(const adec_store_track& t) {
    TMetaData meta;
    TSampleBlock samples{};
    TWlfCounts counts{};
    counts.RateLimit = 16000;
    const std::string path(PathOf(t));
    // RecordFor runs first and clears the record, so `meta` needs no initial value. Either failure
    // gives a note, and the rest of the report is still built.
    if (!RecordFor(path, meta) || ProcessFileWLF(&meta, &samples, &counts) != 0)
        return "<p class=\"missing\">the file cannot be read now</p>";
    std::unique_ptr<int16_t, SamplesRelease> owned(samples.Samples);
    // A negative count is treated as no samples, and the divisor is at least 1. The rate is that
    // of the thinned samples: 44100 with a decimation of 3 gives 14700.
    std::string svg = WaveformSvg(samples.Samples, static_cast<size_t>(std::max(0, samples.Count)),
                                  meta.SampleRate / std::max(1, counts.Decimation), path, {480, 96});
    // Drops whatever precedes the svg element, because an XML declaration has no place inside an
    // HTML body.
    const size_t start = svg.find("<svg");
    return start == std::string::npos ? std::string() : svg.substr(start);
}

// Builds the whole page in memory. Each member's waveform is read from its audio file again, so
// the time taken grows with the length and number of the members, not just with the size of the
// store.
std::string HtmlReport(const adec_store_dups& d) {
    std::string h =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>adec: duplicate recordings</title>\n"
        "<style>body{font-family:sans-serif}section{margin:1em 0;border-top:1px solid #999}"
        ".members{display:flex;gap:1em;flex-wrap:wrap}.member{border:1px solid #ccc;padding:.5em}"
        ".keeper{border:2px solid #2a2}dt{font-weight:bold}</style></head><body>\n"
        "<h1>Duplicate recordings</h1>\n<p>" +
        std::to_string(d.count) + " group(s).</p>\n";
    for (size_t g = 0; g < d.count; ++g) {
        const adec_store_dup_group& group = d.groups[g];
        h += "<section><h2>" + std::string(group.kind == ADEC_STORE_PARTIAL ? "Partial overlap" : "Duplicates") +
             "</h2><div class=\"members\">\n";
        for (size_t i = 0; i < group.count; ++i) {
            const adec_store_dup_member& m = group.members[i];
            const TMetaData& t = m.track.meta;
            h += std::string("<div class=\"member") + (m.keeper ? " keeper" : "") + "\">";
            if (m.keeper) h += "<p><strong>suggested keeper</strong></p>";
            h += "<dl><dt>path</dt><dd>" + HtmlEscaped(PathOf(m.track)) + "</dd>";
            h += "<dt>title</dt><dd>" + HtmlEscaped(Field(t.Title, sizeof t.Title)) + "</dd>";
            h += "<dt>artist</dt><dd>" + HtmlEscaped(Field(t.Artist, sizeof t.Artist)) + "</dd>";
            h += "<dt>album</dt><dd>" + HtmlEscaped(Field(t.Album, sizeof t.Album)) + "</dd>";
            h += "<dt>format</dt><dd>" + HtmlEscaped(Field(t.FormatName, sizeof t.FormatName)) + ", " +
                 std::to_string(t.Bitrate) + " kbit/s, quality class " + std::to_string(t.QualityClass) + "</dd>";
            // Whole-number division rounds down: 1999 ms shows as 1 s, and below, 875 permille as
            // 87 %. The JSON output keeps the exact values.
            h += "<dt>duration</dt><dd>" + std::to_string(m.track.duration_ms / 1000) + " s</dd>";
            h += "<dt>matched</dt><dd>" + std::to_string(m.coverage_permille / 10) + " % of its length</dd></dl>";
            h += MemberWave(m.track);
            h += "</div>\n";
        }
        h += "</div></section>\n";
    }
    h += "</body></html>\n";
    return h;
}

int DupsVerb(const ParsedArgs& parsed) {
    if (!parsed.positional.empty()) return UsageError("db dups", "takes no files");
    StorePtr store = OpenStore("dups", parsed, ADEC_STORE_OPEN_READ_ONLY);
    if (store == nullptr) return 1;
    adec_store_dups* d = nullptr;
    if (adec_store_find_dups(store.get(), &d) != ADEC_STORE_OK) {
        std::fprintf(stderr, "adec db dups: %s\n", adec_store_errmsg(store.get()));
        return 1;
    }
    // Frees the groups on every return below; `d` stays valid for both the JSON lines and the HTML
    // report.
    std::unique_ptr<adec_store_dups, decltype(&adec_store_free_dups)> owned(d, adec_store_free_dups);
    const bool pretty = parsed.Has("--pretty");
    for (size_t g = 0; g < d->count; ++g) {
        const adec_store_dup_group& group = d->groups[g];
        std::string members = "[";
        for (size_t i = 0; i < group.count; ++i) {
            const adec_store_dup_member& m = group.members[i];
            JsonObject o;
            AddPath(o, "FilePath", PathOf(m.track));
            AddTrackDetails(o, m.track);
            o.AddRaw("Keeper", m.keeper ? "true" : "false");
            o.Add("CoveragePermille", m.coverage_permille).Add("OffsetMs", m.offset_ms);
            members += (i ? "," : "") + o.Str();
        }
        members += "]";
        JsonObject obj;
        obj.Add("Kind", group.kind == ADEC_STORE_PARTIAL ? "partial" : "duplicate").AddRaw("Members", members);
        PrintJson(obj.Str(), pretty);
    }
    // The report comes after the JSON lines, so those are already printed if writing it fails and
    // the status becomes 1.
    if (parsed.values.count("--html") != 0) {
        const std::string& out = parsed.values.at("--html");
        const std::string html = HtmlReport(*d);
        FILE* f = std::fopen(out.c_str(), "wb");
        const bool ok = f != nullptr && std::fwrite(html.data(), 1, html.size(), f) == html.size();
        // fclose is part of the check because buffered data may fail to reach the disk only then.
        // It stands before !ok so that the file is closed even after a short write.
        if (f == nullptr || std::fclose(f) != 0 || !ok) {
            std::fprintf(stderr, "adec db dups: %s: cannot write the report\n", out.c_str());
            return 1;
        }
    }
    return 0;
}

// ---- remove, stats ----

int RemoveVerb(const ParsedArgs& parsed) {
    if (parsed.positional.empty()) return UsageError("db remove", "no path given");
    // Opened without the create flag, and not read-only as query, dups and stats do, since this
    // verb changes the store.
    StorePtr store = OpenStore("remove", parsed, 0);
    if (store == nullptr) return 1;
    const std::string source = SourceOf(parsed);
    int status = 0;
    for (const std::string& path : parsed.positional) {
        const std::string stored = StoredPath(path);
        int removed = 0;
        if (adec_store_remove(store.get(), source.c_str(), stored.data(), stored.size(), &removed) != ADEC_STORE_OK) {
            std::fprintf(stderr, "adec db remove: %s: %s\n", path.c_str(), adec_store_errmsg(store.get()));
            // A store error ends the verb at once, while a path that is not stored only sets the
            // status and the loop goes on.
            return 1;
        }
        if (removed == 0) {
            std::fprintf(stderr, "adec db remove: %s: not in the store\n", path.c_str());
            status = 1;
        }
        // Printed for paths that were not stored too, with Removed false, so each path handled
        // gives one object.
        JsonObject obj;
        AddPath(obj, "FilePath", stored);
        obj.AddRaw("Removed", removed ? "true" : "false");
        PrintJson(obj.Str(), parsed.Has("--pretty"));
    }
    return status;
}

int StatsVerb(const ParsedArgs& parsed) {
    if (!parsed.positional.empty()) return UsageError("db stats", "takes no files");
    StorePtr store = OpenStore("stats", parsed, ADEC_STORE_OPEN_READ_ONLY);
    if (store == nullptr) return 1;
    adec_store_stats st{};
    if (adec_store_get_stats(store.get(), &st) != ADEC_STORE_OK) {
        std::fprintf(stderr, "adec db stats: %s\n", adec_store_errmsg(store.get()));
        return 1;
    }
    // Built as an object of its own and nested raw below. The values are those the store reports,
    // not kParams.
    JsonObject params;
    params.Add("AnalysisMs", st.params.AnalysisMs).Add("WindowMs", st.params.WindowMs);
    params.Add("FrameMs", st.params.FrameMs).Add("CodeSpanMs", st.params.CodeSpanMs);
    JsonObject obj;
    obj.Add("Tracks", st.tracks).Add("DurationMs", st.duration_ms);
    obj.Add("Codes", st.codes).Add("Bytes", st.bytes).Add("SchemaVersion", st.schema_version);
    obj.Add("CodeVersion", st.code_version).AddRaw("Params", params.Str());
    PrintJson(obj.Str(), parsed.Has("--pretty"));
    return 0;
}

}  // namespace

int DbVerb(const Args& args) {
    if (args.empty()) return UsageError("db", "needs a subcommand: add, query, dups, remove or stats");
    const std::string sub = args[0];
    const Args rest(args.begin() + 1, args.end());
    // Options in `values` take an argument and those in `flags` do not. Each subcommand adds only
    // its own, so --html is known to dups alone.
    std::set<std::string> values = {"--db"}, flags = {"--pretty"};
    if (sub == "add") values.insert({"--jobs", "--source"});
    if (sub == "remove") values.insert("--source");
    if (sub == "dups") values.insert("--html");
    const ParsedArgs parsed = ParseArgs(rest, values, flags);
    const std::string verb = "db " + sub;
    // Tested before the parse error, so a mistyped subcommand is named as such and its options are
    // not blamed.
    if (sub != "add" && sub != "query" && sub != "dups" && sub != "remove" && sub != "stats")
        return UsageError("db", "unknown subcommand '" + sub + "'");
    if (!parsed.error.empty()) return UsageError(verb.c_str(), parsed.error);
    // OpenStore reads --db with at(), which throws for a missing key; this check has to come
    // before any subcommand runs.
    if (parsed.values.count("--db") == 0 || parsed.values.at("--db").empty())
        return UsageError(verb.c_str(), "--db names the store (a file, or a postgresql:// URL)");
    if (sub == "add") return AddVerb(parsed);
    if (sub == "query") return QueryVerb(parsed);
    if (sub == "dups") return DupsVerb(parsed);
    if (sub == "remove") return RemoveVerb(parsed);
    // Only stats is left, as other names were refused above.
    return StatsVerb(parsed);
}

}  // namespace adec_cli
