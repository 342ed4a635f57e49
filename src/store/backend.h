#pragma once
// The interface between the store's logic (coding, scoring, duplicates) and one database.
//
// The logic hands a backend whole tracks: the row (path bytes, tags, format) with the track's
// packed code arrays, and its postings, the (key, position) pairs of the codes it indexes. A
// backend keeps them and answers the one inverted lookup the matcher needs: "for these buckets
// give me the posting blobs". Postings are grouped by bucket (key >> kBucketLowBits) and
// encoded with the shared format of postings.h, so the logic decodes every backend's blobs
// the same way; a backend may keep several blobs per bucket (e.g. one per batch) and hands
// back all of them.
//
// Errors are thrown as StoreError (the C interface turns them into results); a backend is
// used by one thread at a time. Transactions are explicit: Begin, any writes, Commit; a
// failure between them is followed by Rollback, so a file's add is whole or absent.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace adec::store {

// Result codes shared with adec_store.h (ADEC_STORE_...).
enum StoreStatus : int {
    kOk = 0,
    kErrArgument = 1,   // a caller error: null pointer, bad flag, bad list
    kErrOpen = 2,       // the store cannot be opened or created (missing file, permissions, no server)
    kErrNotStore = 3,   // the file or database is not a store, or is damaged
    kErrVersion = 4,    // a newer schema, or codes of another definition
    kErrAudio = 5,      // the audio file cannot be read or decoded
    kErrNoCodes = 6,    // the audio or code lists yield no codes (too short, silent)
    kErrDatabase = 7,   // the database failed (I/O, full disk, lost connection)
    kErrNoMemory = 8,
    kErrBackend = 9,    // the backend for this location is not available (module missing)
    kErrBusy = 10,      // another writer holds the store for longer than the busy timeout
    kErrReadOnly = 11,  // a write on a store opened read-only
};

class StoreError : public std::runtime_error {
public:
    StoreError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// What made the codes: a definition version of the store's own (bumped only when the codes
// of the same audio would change) and the indexer's four parameters. A store holds codes of
// one provenance only; opening it with another is kErrVersion.
struct Provenance {
    int32_t codeVersion = 0;
    int32_t analysisMs = 0, windowMs = 0, frameMs = 0, codeSpanMs = 0;
    int32_t bucketLowBits = 0;  // the posting layout: low key bits kept inside a bucket's postings
    bool operator==(const Provenance&) const = default;
};

// Version of the tables' layout. A store of a higher version is refused (kErrVersion), never
// touched; a lower one is upgraded in place when that is ever needed.
constexpr int32_t kSchemaVersion = 1;

// Posting keys: (list << 20) | code, lists 0 = EnvelopeCodes, 1 = FeatureCodes; the bucket is
// key >> kBucketLowBits and a posting keeps the low bits.
constexpr int kCodeBits = 20;
constexpr int kBucketLowBits = 2;
inline uint32_t KeyOf(int list, uint32_t code) { return (static_cast<uint32_t>(list) << kCodeBits) | code; }
inline uint32_t BucketOf(uint32_t key) { return key >> kBucketLowBits; }

// One indexed code of a track, before the backend assigns the track its id.
struct CodePosting {
    uint32_t key;       // KeyOf(list, code)
    uint32_t position;  // in frames from the start of the file
};

// A track as stored. Text fields are UTF-8 as the record gives them; path is raw bytes.
struct TrackRow {
    int64_t id = 0;      // assigned by the backend
    std::string source;  // who added it ("" for none): tells two machines' same paths apart
    std::string path;    // bytes, not necessarily UTF-8
    int64_t size = 0;
    int64_t mtimeNs = 0;
    int32_t durationMs = 0;
    std::string title, artist, album, genre, composer, formatName;
    int32_t year = 0, trackNumber = 0, codecType = 0, bitrate = 0, bitrateMode = 0, channels = 0, sampleRate = 0,
            bitsPerSample = 0, qualityClass = 0;
    int32_t frames = 0;  // positions covered by the code arrays
    std::string codes;   // the packed code arrays (codes.h); empty when not asked for
};

struct Stats {
    int64_t tracks = 0;
    int64_t durationMs = 0;
    int64_t postings = 0;  // codes stored in the inverted index
    int64_t bytes = 0;     // size on disk (file and WAL, or the database's relations)
    int32_t schemaVersion = 0;
    Provenance provenance;
};

struct OpenOptions {
    bool create = false;    // create the store when it does not exist
    bool readOnly = false;  // never write (queries, stats, dups)
    int busyTimeoutMs = 10000;
    Provenance provenance;  // what this library codes; checked against (or written to) the store
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Kind() const = 0;  // "sqlite" or "postgresql"

    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;

    // The stored (size, mtime) of (source, path); false when no such track is stored.
    virtual bool FindStamp(const std::string& source, const std::string& path, int64_t& size,
                           int64_t& mtimeNs) = 0;
    // Stores the track with its postings (sorted by key, then position), replacing any track of
    // the same (source, path) with everything it had. Returns the new track's id. Inside Begin/Commit.
    virtual int64_t PutTrack(const TrackRow& row, const std::vector<CodePosting>& postings) = 0;
    // Removes the track of (source, path) and its postings; false when none was stored.
    // Inside Begin/Commit.
    virtual bool RemoveTrack(const std::string& source, const std::string& path) = 0;

    // The inverted lookup: for each bucket of `buckets` (sorted, unique) every posting blob
    // stored for it, handed to `sink` as (bucket, bytes). Postings of removed tracks never appear.
    using BlobSink = std::function<void(uint32_t bucket, const uint8_t* data, size_t size)>;
    virtual void FetchBuckets(const std::vector<uint32_t>& buckets, const BlobSink& sink) = 0;

    // Rows of these track ids (any order; ids not stored are left out), with their code arrays
    // when `withCodes`.
    virtual std::vector<TrackRow> GetTracks(const std::vector<int64_t>& ids, bool withCodes) = 0;
    // Every stored track in id order, with its code arrays when `withCodes`.
    virtual void ForEachTrack(bool withCodes, const std::function<void(const TrackRow&)>& visit) = 0;

    virtual Stats GetStats() = 0;
};

// The SQLite backend (sqlite_backend.cpp): `path` is a plain file name, never a URI.
Backend* OpenSqlite(const std::string& path, const OpenOptions& options);

}  // namespace adec::store

// The PostgreSQL backend lives in the module libadecstore_pg.so, which the store loads with
// dlopen only when a postgresql:// or postgres:// URL is opened. It exports this factory: a new
// backend, or nullptr with a message (never holding a password) in err.
extern "C" {
typedef adec::store::Backend* (*adec_store_pg_open_fn)(const char* url, const adec::store::OpenOptions* options,
                                                      int* status, char* err, size_t errlen);
}
#define ADEC_STORE_PG_MODULE "libadecstore_pg.so"
#define ADEC_STORE_PG_FACTORY "adec_store_pg_open"
