// The exported C functions of libadecstore.so.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "adec.h"
#include "adec_store.h"
#include "store/backend.h"
#include "store/codes.h"
#include "store/dups.h"
#include "store/matcher.h"

using adec::store::Backend;
using adec::store::CodeArrays;
using adec::store::StoreError;
using adec::store::TrackRow;

// Version of the codes' definition: bumped only when the same audio would code differently.
constexpr int32_t kCodeVersion = 1;
// CodeFile passes these to the indexer, and Ours records them as the store's provenance, so
// changing one changes how new audio is coded. FrameMs is also the unit in which frame counts
// become durations: at 100 ms, 10 frames are one second.
constexpr TIndexParams kParams{45000, 3000, 100, 15000};

// The handle behind the C API. It owns the backend and carries the state that outlives one call:
// the last error, the open batch and the cached posting mean. Nothing here locks, and even a query
// writes to error and to the cache.
struct adec_store {
    std::unique_ptr<Backend> backend;
    // The store's mean postings per key, for the matcher's cap on over-common keys: counted
    // at the first query and again a minute later (it needs a pass over the tracks).
    double postingsPerKey = -1;
    // Meaningful only once postingsPerKey is no longer negative.
    std::chrono::steady_clock::time_point postingsCounted;
    // Message of the last guarded call. Guard clears it at the start of each call, so it is empty
    // after a success.
    std::string error;
    bool batch = false;        // inside adec_store_begin / commit
    bool batchFailed = false;  // a write inside the batch failed: the commit rolls back
    // Copied from the open flags. Write and adec_store_begin check it before they touch the
    // backend.
    bool readOnly = false;
};

namespace {

// The records' layouts, with native pointer width (x86-64, then 32-bit x86).
static_assert(offsetof(adec_store_track, meta) == (sizeof(void*) == 8 ? 52 : 40));
static_assert(sizeof(adec_store_track) == (sizeof(void*) == 8 ? 1408 : 1396));
// Exactly eight bytes lie between the embedded track and offset_ms.
static_assert(offsetof(adec_store_match, offset_ms) == sizeof(adec_store_track) + 8);
static_assert(sizeof(adec_store_stats) == 52 || sizeof(adec_store_stats) == 56);
// Guard and adec_store_open return a StoreError's status to C callers untranslated, so the
// internal codes and the public ones must have the same values.
static_assert(static_cast<int>(adec::store::kOk) == static_cast<int>(ADEC_STORE_OK) &&
              static_cast<int>(adec::store::kErrReadOnly) == static_cast<int>(ADEC_STORE_READ_ONLY));

// The coding settings of this build, which adec_store_open hands to the backend with the open
// options. A new setting that affects the codes has to be added here as well as to the indexer's
// parameters.
adec::store::Provenance Ours() {
    adec::store::Provenance p;
    p.codeVersion = kCodeVersion;
    p.analysisMs = kParams.AnalysisMs;
    p.windowMs = kParams.WindowMs;
    p.frameMs = kParams.FrameMs;
    p.codeSpanMs = kParams.CodeSpanMs;
    p.bucketLowBits = adec::store::kBucketLowBits;
    return p;
}

// The prefixes are matched case-sensitively, with 13 and 11 being their lengths. adec_store_open
// treats every other location as one for SQLite.
bool IsPostgresUrl(const char* location) {
    return std::strncmp(location, "postgresql://", 13) == 0 || std::strncmp(location, "postgres://", 11) == 0;
}

// Cuts the message to the caller's buffer and terminates it; a null or zero-sized buffer means the
// caller wants no message. With errlen 8, "out of memory" becomes the seven bytes "out of " and a
// terminator.
void CopyMessage(const std::string& message, char* err, size_t errlen) {
    if (err == nullptr || errlen == 0) return;
    const size_t n = std::min(message.size(), errlen - 1);
    std::memcpy(err, message.data(), n);
    err[n] = '\0';
}

// The PostgreSQL module, from the folder of this library first. It stays loaded.
Backend* OpenPostgres(const char* url, const adec::store::OpenOptions& options, std::string& error, int& status) {
    void* module = nullptr;
    Dl_info info{};
    // Asking for the address of a function in this library yields the path it was loaded from,
    // wherever it is installed.
    if (dladdr(reinterpret_cast<void*>(&adec_store_open), &info) != 0 && info.dli_fname != nullptr) {
        std::string dir = info.dli_fname;
        const size_t slash = dir.rfind('/');
        if (slash != std::string::npos) {
            // Keeps the slash, so that the module's name can be appended directly:
            // "/opt/x/libadecstore.so" becomes "/opt/x/".
            dir.resize(slash + 1);
            // RTLD_NOW makes a module with unresolved symbols fail here, where the fallback or an
            // error can follow, and not at some later call. RTLD_LOCAL keeps its symbols out of
            // the lookup for libraries loaded afterwards.
            module = dlopen((dir + ADEC_STORE_PG_MODULE).c_str(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    // Reached when the library's folder is unknown or holds no loadable module. The bare name lets
    // the dynamic loader search its usual places.
    if (module == nullptr) module = dlopen(ADEC_STORE_PG_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        status = ADEC_STORE_BACKEND;
        error = "PostgreSQL stores need " ADEC_STORE_PG_MODULE ", which is not installed";
        return nullptr;
    }
    // The factory is found by name at run time, so this library has no link-time dependency on the
    // module. The cast must agree with the signature the module was built with.
    auto open = reinterpret_cast<adec_store_pg_open_fn>(dlsym(module, ADEC_STORE_PG_FACTORY));
    if (open == nullptr) {
        status = ADEC_STORE_BACKEND;
        error = ADEC_STORE_PG_MODULE " lacks its entry point";
        return nullptr;
    }
    char message[512] = {0};
    // Set before the call, so a factory that returns null without giving a status still yields an
    // open failure.
    status = ADEC_STORE_OPEN;
    Backend* b = open(url, &options, &status, message, sizeof message);
    if (b == nullptr) error = message;
    return b;
}

// Runs f; on a failure records the message and returns its result.
template <typename F>
int Guard(adec_store* s, F&& f) {
    // No exception may cross into C callers, so each one ends here as a status and a text. A
    // StoreError brings its own status; bad_alloc has to be caught before std::exception, its base
    // class, or it would be reported as a database error.
    try {
        s->error.clear();
        return static_cast<int>(f());
    } catch (const StoreError& e) {
        s->error = e.what();
        return e.status();
    } catch (const std::bad_alloc&) {
        s->error = "out of memory";
        return ADEC_STORE_NO_MEMORY;
    } catch (const std::exception& e) {
        s->error = e.what();
        return ADEC_STORE_DATABASE;
    } catch (...) {
        s->error = "internal failure";
        return ADEC_STORE_DATABASE;
    }
}

// A write, in its own transaction unless the caller opened one.
template <typename F>
void Write(adec_store* s, F&& f) {
    // Stands before both paths, so a read-only store refuses the write without starting a
    // transaction.
    if (s->readOnly) throw StoreError(ADEC_STORE_READ_ONLY, "the store was opened read-only");
    if (s->batch) {
        try {
            f();
        } catch (...) {
            // The caller still gets this error at once, but the batch stays open. The flag makes
            // adec_store_commit roll back even if later writes succeed, so a batch is kept whole
            // or not at all.
            s->batchFailed = true;
            throw;
        }
        return;
    }
    // Outside the try block: if Begin itself throws, there is no transaction to roll back.
    s->backend->Begin();
    try {
        f();
        // Inside the try block, so that a failed commit is rolled back too and the backend isn't
        // left in a transaction.
        s->backend->Commit();
    } catch (...) {
        s->backend->Rollback();
        throw;
    }
}

// The length is bounded by the field's size because a text that fills its field may have no
// terminator.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Takes only the descriptive fields. Duration, file size and path are left to the callers, which
// have better sources for them. FillTrack is the reverse, so a field added here needs its
// counterpart there.
void FillRow(TrackRow& row, const TMetaData& m) {
    row.title = Field(m.Title, sizeof m.Title);
    row.artist = Field(m.Artist, sizeof m.Artist);
    row.album = Field(m.Album, sizeof m.Album);
    row.genre = Field(m.Genre, sizeof m.Genre);
    row.composer = Field(m.Composer, sizeof m.Composer);
    row.formatName = Field(m.FormatName, sizeof m.FormatName);
    row.year = m.Year;
    row.trackNumber = m.Track;
    row.codecType = m.CodecType;
    row.bitrate = m.Bitrate;
    row.bitrateMode = m.BitrateMode;
    row.channels = m.Channels;
    row.sampleRate = m.SampleRate;
    row.bitsPerSample = m.BitsPerSample;
    row.qualityClass = m.QualityClass;
}

// While the first byte left out is a UTF-8 continuation byte, the cut moves back. For size 4 and
// "abé" (four bytes), n starts at 3, where the second byte of é stands; it drops to 2, the lead
// byte of é, and stops, giving "ab". A text that fits is not shortened.
void SetField(char* dst, size_t size, const std::string& text) {
    // Stored texts came from the record's own fields, so they fit; a cut never splits UTF-8.
    size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// Owns the strings a C track points at.
struct TrackText {
    std::string source, path;
};

// Moves the row's source and path into text first and only then takes their addresses. From then
// on text must neither change nor move: a short std::string may keep its characters inside the
// object, so moving it would leave t.source or t.path dangling.
void FillTrack(adec_store_track& t, TrackText& text, TrackRow&& row) {
    text.source = std::move(row.source);
    text.path = std::move(row.path);
    // Also clears the record members not set below, such as meta.FilePath, and the padding.
    std::memset(&t, 0, sizeof t);
    t.id = row.id;
    t.source = text.source.c_str();
    t.path = text.path.c_str();
    // The length goes along with the pointer, in the form that adec_store_is_current and
    // adec_store_remove take a path.
    t.path_len = text.path.size();
    t.size = row.size;
    t.mtime_ns = row.mtimeNs;
    t.duration_ms = row.durationMs;
    TMetaData& m = t.meta;
    SetField(m.Title, sizeof m.Title, row.title);
    SetField(m.Artist, sizeof m.Artist, row.artist);
    SetField(m.Album, sizeof m.Album, row.album);
    SetField(m.Genre, sizeof m.Genre, row.genre);
    SetField(m.Composer, sizeof m.Composer, row.composer);
    SetField(m.FormatName, sizeof m.FormatName, row.formatName);
    m.Year = row.year;
    m.Track = static_cast<uint8_t>(row.trackNumber);
    // Whole seconds, rounded down: 215999 ms gives 215. The exact value is in duration_ms.
    m.Duration = row.durationMs / 1000;
    // The record's size field has 32 bits, so larger files show INT32_MAX here; t.size has the
    // full value.
    m.FileSize = static_cast<int32_t>(std::min<int64_t>(row.size, INT32_MAX));
    m.CodecType = static_cast<uint8_t>(row.codecType);
    m.Bitrate = row.bitrate;
    m.BitrateMode = static_cast<uint8_t>(row.bitrateMode);
    m.Channels = static_cast<uint8_t>(row.channels);
    m.SampleRate = row.sampleRate;
    m.BitsPerSample = row.bitsPerSample;
    m.QualityClass = static_cast<int8_t>(row.qualityClass);
}

// Owns everything a match result points at. Callers get the address of pub, and
// adec_store_free_matches casts it back to the holder, so pub must stay the first member.
struct MatchesHolder {
    adec_store_matches pub{};
    std::vector<adec_store_match> items;
    std::vector<TrackText> text;
};

// The same scheme as MatchesHolder, with one vector of members and one of texts per group. pub
// must stay first here too, for adec_store_free_dups.
struct DupsHolder {
    adec_store_dups pub{};
    std::vector<adec_store_dup_group> groups;
    std::vector<std::vector<adec_store_dup_member>> members;
    std::vector<std::vector<TrackText>> text;
};

// Divides all postings by the number of possible keys, used or not: with 20 code bits, 10485760
// postings over 1048576 keys give 10. An empty store gives 0, which counts as a cached value
// because only negatives mean "not counted". Writes don't reset the cache, so the mean may lag
// behind them.
double PostingsPerKey(adec_store* s) {
    const auto now = std::chrono::steady_clock::now();
    if (s->postingsPerKey < 0 || now - s->postingsCounted > std::chrono::minutes(1)) {
        const adec::store::Stats st = s->backend->GetStats();
        s->postingsPerKey = static_cast<double>(st.postings) / static_cast<double>(size_t{1} << adec::store::kCodeBits);
        s->postingsCounted = now;
    }
    return s->postingsPerKey;
}

int Query(adec_store* s, const CodeArrays& codes, adec_store_matches** out) {
    // Only envelope codes find candidates, so a query with feature codes alone is refused as well.
    if (codes.envelope.empty())
        throw StoreError(ADEC_STORE_NO_CODES, "the query has no codes (shorter than 15 s, or silent)");
    const adec::store::QueryOutcome found =
        adec::store::MatchCodes(*s->backend, codes.envelope, PostingsPerKey(s), {});
    auto holder = std::make_unique<MatchesHolder>();
    std::vector<int64_t> ids;
    for (const auto& m : found.matches) ids.push_back(m.track);
    // The rows are matched to their ids below, so neither their order nor a missing row matters
    // here.
    std::vector<TrackRow> rows = s->backend->GetTracks(ids, true);
    holder->items.reserve(found.matches.size());
    // Needed for correctness, not only speed: the items already hold pointers into these strings,
    // and a reallocation would move them.
    holder->text.reserve(found.matches.size());
    for (const auto& m : found.matches) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const TrackRow& r) { return r.id == m.track; });
        if (it == rows.end()) continue;  // removed since its postings were read
        CodeArrays stored;
        // Stays 0 when the stored codes can't be unpacked; the match is then reported on its
        // envelope score alone.
        int32_t featureAgree = 0;
        if (adec::store::UnpackCodes(it->codes, stored))
            featureAgree = adec::store::AgreeingAt(codes.feature, stored.feature, m.shiftFrames);
        adec_store_match c{};
        holder->text.emplace_back();
        FillTrack(c.track, holder->text.back(), std::move(*it));
        c.score = m.score;
        // Feature codes are compared only at the shift the envelope codes found. A score of 40
        // with 12 agreeing feature codes gives 52, while c.score stays 40.
        c.agreeing = m.score + featureAgree;
        c.offset_ms = m.offsetMs;
        holder->items.push_back(c);
    }
    // Counted from the items and not from found.matches, since removed tracks were left out above.
    holder->pub.count = holder->items.size();
    holder->pub.items = holder->items.data();
    holder->pub.query_envelope_codes = static_cast<int32_t>(codes.envelope.size());
    holder->pub.query_feature_codes = static_cast<int32_t>(codes.feature.size());
    holder->pub.threshold = found.threshold;
    *out = &holder.release()->pub;
    // Ownership has passed to the caller, who gives it back through adec_store_free_matches. Since
    // *out is assigned last, a throw before that leaves it null and the holder is freed.
    return ADEC_STORE_OK;
}

// Codes a whole file; returns the record and the arrays, or throws.
void CodeFile(const char* path, TMetaData& meta, CodeArrays& codes) {
    std::memset(&meta, 0, sizeof meta);
    // The comparison is >= because the terminator needs a byte as well. The copy below doesn't
    // write one; it comes from the memset above.
    if (std::strlen(path) >= sizeof meta.FilePath)
        throw StoreError(ADEC_STORE_AUDIO, "the path is longer than the record's 255 bytes");
    std::memcpy(meta.FilePath, path, std::strlen(path));
    TCodeList env{}, feat{};
    int32_t frames = 0;
    const int rc = ProcessFileCodes(&meta, &env, &feat, &kParams, &frames);
    if (rc != 0) {
        // Results from 10 up mean the file gave no codes; other nonzero results are reported as
        // unreadable audio.
        if (rc >= 10) throw StoreError(ADEC_STORE_NO_CODES, "no codes (shorter than 15 s, or silent)");
        throw StoreError(ADEC_STORE_AUDIO, "not a readable audio file");
    }
    const bool ok = adec::store::PairsFromInts(env.Items, env.Count, codes.envelope) &&
                    adec::store::PairsFromInts(feat.Items, feat.Count, codes.feature);
    // The pairs have been copied into codes by now, so the indexer's lists are freed before the
    // check and a malformed list doesn't leak them.
    FreeBuffer(env.Items);
    FreeBuffer(feat.Items);
    if (!ok) throw StoreError(ADEC_STORE_AUDIO, "the indexer gave malformed codes");
    codes.frames = frames;
}

// Packs the codes and derives the postings before Write, which keeps that work out of the
// transaction.
int PutCodes(adec_store* s, TrackRow& row, const CodeArrays& codes, int* outcome) {
    row.frames = codes.frames;
    row.codes = adec::store::PackCodes(codes);
    const std::vector<adec::store::CodePosting> postings = adec::store::PostingsOf(codes);
    int result = ADEC_STORE_ADDED;
    Write(s, [&] {
        int64_t size = 0, mtime = 0;
        // Only whether a stamp exists matters here; size and mtime are ignored. The lookup runs in
        // the same transaction as the write it describes.
        if (s->backend->FindStamp(row.source, row.path, size, mtime)) result = ADEC_STORE_REPLACED;
        s->backend->PutTrack(row, postings);
    });
    // Reported only after Write has returned, so a failed write leaves the caller's variable
    // alone. In a batch the outcome is still subject to the commit.
    if (outcome != nullptr) *outcome = result;
    return ADEC_STORE_OK;
}

}  // namespace

extern "C" {

ADEC_STORE_API int32_t adec_store_code_version(void) { return kCodeVersion; }

ADEC_STORE_API int adec_store_open(const char* location, int flags, adec_store** out, char* err, size_t errlen) {
    // Cleared before the checks, so that the caller finds null after any failure.
    if (out != nullptr) *out = nullptr;
    // Unknown flag bits are refused rather than ignored. The null test has to come before
    // *location is read.
    if (location == nullptr || out == nullptr || (flags & ~(ADEC_STORE_OPEN_CREATE | ADEC_STORE_OPEN_READ_ONLY)) != 0 ||
        *location == '\0') {
        CopyMessage("no store location given", err, errlen);
        return ADEC_STORE_ARGUMENT;
    }
    // Guard can't serve here because there is no handle yet to hold the error; messages go to the
    // caller's buffer instead. Until the release below, the unique_ptr frees the half-built store
    // on any failure.
    try {
        adec::store::OpenOptions options;
        options.create = (flags & ADEC_STORE_OPEN_CREATE) != 0;
        options.readOnly = (flags & ADEC_STORE_OPEN_READ_ONLY) != 0;
        options.provenance = Ours();
        auto store = std::make_unique<adec_store>();
        store->readOnly = options.readOnly;
        if (IsPostgresUrl(location)) {
            std::string message;
            int status = ADEC_STORE_OPEN;
            store->backend.reset(OpenPostgres(location, options, message, status));
            if (store->backend == nullptr) {
                CopyMessage(message, err, errlen);
                // A null backend must not be reported as success, even if the factory left the
                // status at OK.
                return status == ADEC_STORE_OK ? ADEC_STORE_OPEN : status;
            }
        } else {
            // Here a failure arrives as an exception, not as a null result with a status.
            store->backend.reset(adec::store::OpenSqlite(location, options));
        }
        *out = store.release();
        return ADEC_STORE_OK;
    } catch (const StoreError& e) {
        CopyMessage(e.what(), err, errlen);
        return e.status();
    } catch (const std::bad_alloc&) {
        CopyMessage("out of memory", err, errlen);
        return ADEC_STORE_NO_MEMORY;
    } catch (...) {
        CopyMessage("the store cannot be opened", err, errlen);
        return ADEC_STORE_OPEN;
    }
}

ADEC_STORE_API void adec_store_close(adec_store* store) {
    if (store == nullptr) return;
    // A batch that was never committed is discarded, not saved.
    if (store->batch) store->backend->Rollback();
    delete store;
}

// The text belongs to the store: it lasts until the next guarded call on the store or its closing,
// so callers who need it longer must copy it.
ADEC_STORE_API const char* adec_store_errmsg(const adec_store* store) {
    return store == nullptr ? "no store" : store->error.c_str();
}

ADEC_STORE_API int adec_store_begin(adec_store* store) {
    if (store == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        // Batches don't nest. The open one is left as it was.
        if (store->batch) throw StoreError(ADEC_STORE_ARGUMENT, "a transaction is open already");
        if (store->readOnly) throw StoreError(ADEC_STORE_READ_ONLY, "the store was opened read-only");
        store->backend->Begin();
        // Set only after Begin has succeeded; otherwise later writes would count on a transaction
        // that doesn't exist.
        store->batch = true;
        return ADEC_STORE_OK;
    });
}

ADEC_STORE_API int adec_store_commit(adec_store* store) {
    if (store == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        if (!store->batch) throw StoreError(ADEC_STORE_ARGUMENT, "no transaction is open");
        // The batch ends here whatever follows. After a failed commit the caller can begin again
        // at once, and calling adec_store_rollback would only report that no transaction is open.
        store->batch = false;
        if (store->batchFailed) {
            store->batchFailed = false;
            store->backend->Rollback();
            throw StoreError(ADEC_STORE_DATABASE, "a write in this transaction failed: nothing of it was kept");
        }
        try {
            store->backend->Commit();
        } catch (...) {
            store->backend->Rollback();
            throw;
        }
        return ADEC_STORE_OK;
    });
}

ADEC_STORE_API int adec_store_rollback(adec_store* store) {
    if (store == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        if (!store->batch) throw StoreError(ADEC_STORE_ARGUMENT, "no transaction is open");
        // Both flags are reset before the backend is called, so the handle has left the batch even
        // if Rollback throws.
        store->batch = false;
        store->batchFailed = false;
        store->backend->Rollback();
        return ADEC_STORE_OK;
    });
}

// Sets current to 1 only if the track is stored and both its size and its modification time equal
// the given ones; an unknown path gives 0, not an error. A null source is the same as an empty
// one.
ADEC_STORE_API int adec_store_is_current(adec_store* store, const char* source, const char* path, size_t path_len,
                                         int64_t size, int64_t mtime_ns, int* current) {
    if (store == nullptr || path == nullptr || current == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        int64_t s = 0, m = 0;
        *current = store->backend->FindStamp(source ? source : "", std::string(path, path_len), s, m) && s == size &&
                   m == mtime_ns;
        return ADEC_STORE_OK;
    });
}

ADEC_STORE_API int adec_store_add_file(adec_store* store, const char* source, const char* path, int* outcome) {
    if (store == nullptr || path == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        struct stat sb {};
        // stat follows symbolic links, so a link to a regular file is accepted, while folders,
        // pipes and devices are refused before the indexer sees them.
        if (::stat(path, &sb) != 0 || !S_ISREG(sb.st_mode))
            throw StoreError(ADEC_STORE_AUDIO, "cannot open the file");
        TrackRow row;
        row.source = source ? source : "";
        row.path = path;
        row.size = sb.st_size;
        // Widened before the multiplication, which would overflow a 32-bit time_t. 2 s and 5 ns
        // give 2000000005.
        row.mtimeNs = static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
        int64_t size = 0, mtime = 0;
        // An unchanged file is skipped before the costly decoding, which makes repeated scans
        // cheap. This path never reaches Write, so it succeeds on a read-only store too.
        if (store->backend->FindStamp(row.source, row.path, size, mtime) && size == row.size && mtime == row.mtimeNs) {
            if (outcome != nullptr) *outcome = ADEC_STORE_SKIPPED;
            // The cast is needed because all returns of the lambda must have one type, and
            // PutCodes returns int.
            return static_cast<int>(ADEC_STORE_OK);
        }
        TMetaData meta;
        CodeArrays codes;
        CodeFile(path, meta, codes);
        FillRow(row, meta);
        // Derived from the frames coded, not from the file's tags: 2400 frames give 240000 ms. The
        // product is taken in 64 bits and capped to fit the field.
        row.durationMs = static_cast<int32_t>(std::min<int64_t>(int64_t{codes.frames} * kParams.FrameMs, INT32_MAX));
        return PutCodes(store, row, codes, outcome);
    });
}

ADEC_STORE_API int adec_store_add_codes(adec_store* store, const adec_store_track_in* track,
                                        const TCodeList* envelopeCodes, const TCodeList* featureCodes, int* outcome) {
    if (store == nullptr || track == nullptr || track->path == nullptr || envelopeCodes == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        CodeArrays codes;
        // The feature list is optional: null leaves codes.feature empty. The envelope list is
        // required and may not be empty.
        if (!adec::store::PairsFromInts(envelopeCodes->Items, envelopeCodes->Count, codes.envelope) ||
            (featureCodes != nullptr &&
             !adec::store::PairsFromInts(featureCodes->Items, featureCodes->Count, codes.feature)))
            throw StoreError(ADEC_STORE_ARGUMENT, "a code list is malformed (odd length, negative position, code past 20 bits)");
        if (codes.envelope.empty()) throw StoreError(ADEC_STORE_NO_CODES, "the track has no codes");
        TrackRow row;
        row.source = track->source ? track->source : "";
        row.path.assign(track->path, track->path_len);
        row.size = track->size;
        row.mtimeNs = track->mtime_ns;
        if (track->meta != nullptr) FillRow(row, *track->meta);
        // The given milliseconds win, then the record's whole seconds; with neither, the duration
        // is stored as 0.
        row.durationMs = track->duration_ms > 0 ? track->duration_ms
                         : track->meta != nullptr ? track->meta->Duration * 1000
                                                  : 0;
        const uint32_t last = std::max(codes.envelope.back().position,
                                       codes.feature.empty() ? 0u : codes.feature.back().position);
        // Keeps the frame count at least 150 past the later of the two lists' last positions, even
        // if the duration is missing or too short. With 20000 ms and a last position of 100, the
        // larger of 200 and 250 is taken.
        codes.frames = std::max<int32_t>(row.durationMs / kParams.FrameMs, static_cast<int32_t>(last + 150));
        return PutCodes(store, row, codes, outcome);
    });
}

ADEC_STORE_API int adec_store_remove(adec_store* store, const char* source, const char* path, size_t path_len,
                                     int* removed) {
    if (store == nullptr || path == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        bool gone = false;
        // Goes through Write, so it joins an open batch or gets its own transaction. A track that
        // isn't stored is no error; removed is then 0.
        Write(store, [&] { gone = store->backend->RemoveTrack(source ? source : "", std::string(path, path_len)); });
        if (removed != nullptr) *removed = gone ? 1 : 0;
        return ADEC_STORE_OK;
    });
}

ADEC_STORE_API int adec_store_query_file(adec_store* store, const char* path, adec_store_matches** out) {
    if (out != nullptr) *out = nullptr;
    if (store == nullptr || path == nullptr || out == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        TMetaData meta;
        CodeArrays codes;
        // Coded by the same function and parameters as added files, which is what makes the codes
        // comparable. Nothing of the queried file is stored.
        CodeFile(path, meta, codes);
        return Query(store, codes, out);
    });
}

// For callers that have codes already. Feature codes are optional and raise only the agreeing
// count, never which tracks are found.
ADEC_STORE_API int adec_store_query_codes(adec_store* store, const TCodeList* envelopeCodes,
                                          const TCodeList* featureCodes, adec_store_matches** out) {
    if (out != nullptr) *out = nullptr;
    if (store == nullptr || envelopeCodes == nullptr || out == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        CodeArrays codes;
        if (!adec::store::PairsFromInts(envelopeCodes->Items, envelopeCodes->Count, codes.envelope) ||
            (featureCodes != nullptr &&
             !adec::store::PairsFromInts(featureCodes->Items, featureCodes->Count, codes.feature)))
            throw StoreError(ADEC_STORE_ARGUMENT, "a code list is malformed");
        return Query(store, codes, out);
    });
}

// Frees the items and the strings they point at in one step; null does nothing. The result holds
// no reference to the store, so it may be freed after the store is closed.
ADEC_STORE_API void adec_store_free_matches(adec_store_matches* matches) {
    delete reinterpret_cast<MatchesHolder*>(matches);
}

ADEC_STORE_API int adec_store_find_dups(adec_store* store, adec_store_dups** out) {
    if (out != nullptr) *out = nullptr;
    if (store == nullptr || out == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        std::vector<adec::store::DupGroup> groups =
            adec::store::FindDuplicates(*store->backend, PostingsPerKey(store));
        auto holder = std::make_unique<DupsHolder>();
        // Both outer vectors get their final size first, so the references taken in the loop stay
        // valid.
        holder->members.resize(groups.size());
        holder->text.resize(groups.size());
        for (size_t g = 0; g < groups.size(); ++g) {
            auto& members = holder->members[g];
            auto& text = holder->text[g];
            // Sized before any member is filled, because each FillTrack call leaves pointers into
            // these strings.
            text.resize(groups[g].members.size());
            for (size_t i = 0; i < groups[g].members.size(); ++i) {
                adec::store::DupMember& m = groups[g].members[i];
                adec_store_dup_member c{};
                FillTrack(c.track, text[i], std::move(m.row));
                c.keeper = m.keeper ? 1 : 0;
                c.coverage_permille = m.coveragePermille;
                c.offset_ms = m.offsetMs;
                members.push_back(c);
            }
            adec_store_dup_group group{};
            group.kind = groups[g].partial ? ADEC_STORE_PARTIAL : ADEC_STORE_DUPLICATE;
            group.count = members.size();
            // Taken once the group's members are complete; a push_back after this could move them.
            group.members = members.data();
            holder->groups.push_back(group);
        }
        holder->pub.count = holder->groups.size();
        holder->pub.groups = holder->groups.data();
        *out = &holder.release()->pub;
        return ADEC_STORE_OK;
    });
}

// Must be given a result of adec_store_find_dups, or null, since the pointer is cast back to its
// holder.
ADEC_STORE_API void adec_store_free_dups(adec_store_dups* dups) { delete reinterpret_cast<DupsHolder*>(dups); }

ADEC_STORE_API int adec_store_get_stats(adec_store* store, adec_store_stats* out) {
    if (store == nullptr || out == nullptr) return ADEC_STORE_ARGUMENT;
    return Guard(store, [&] {
        const adec::store::Stats st = store->backend->GetStats();
        std::memset(out, 0, sizeof *out);
        out->tracks = st.tracks;
        out->duration_ms = st.durationMs;
        out->codes = st.postings;
        out->bytes = st.bytes;
        out->schema_version = st.schemaVersion;
        // This version and the parameters below come from the backend's statistics, not from this
        // build's constants, so a caller can compare the version with adec_store_code_version.
        out->code_version = st.provenance.codeVersion;
        out->params = {st.provenance.analysisMs, st.provenance.windowMs, st.provenance.frameMs, st.provenance.codeSpanMs};
        return ADEC_STORE_OK;
    });
}

}  // extern "C"
