// The SQLite backend: one file in WAL mode.
//
// Tables: `tracks` (one row per track with its packed code arrays), `postings` (the inverted
// index: one row per (run, bucket), a run being the postings of a contiguous range of track
// ids added together) and `runs`. Each commit appends the postings of its new tracks as one
// new run, one row per bucket touched, in bucket order: the rows go to the end of the table,
// so a bulk load never rewrites what is there. Then the newest runs merge size-tiered: four
// runs of the same tier (track count 1-3, 4-15, 16-63, ...) become one, read and written in
// bucket order, so a lookup reads one row per run for a bucket from a handful of runs, and each
// posting is rewritten only a few times over the store's life. A removed track's postings are
// taken out of its run's rows at once, so rows never hold postings of tracks that are gone.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/backend.h"
#include "store/codes.h"
#include "store/postings.h"

namespace adec::store {

namespace {

constexpr int32_t kApplicationId = 0x61646563;  // "adec"
// Both the number of runs that triggers a merge and the ratio between tiers; TierOf and MergeRuns
// have to agree on it.
constexpr int kMergeFanIn = 4;
// Checked after a whole track has been added, so a track's postings stay within one run and the
// limit can be overshot by one track.
constexpr size_t kPendingLimit = 4u << 20;  // postings held before a run is written mid-transaction

// The connection reports extended codes, whose low byte is the primary code: SQLITE_BUSY_SNAPSHOT
// (517) masks to 5, SQLITE_BUSY. Codes without a case here, such as a full disk or a broken
// constraint, become kErrDatabase.
int StatusOf(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return kErrBusy;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return kErrNotStore;
        case SQLITE_NOMEM: return kErrNoMemory;
        case SQLITE_READONLY: return kErrReadOnly;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH: return kErrOpen;
        default: return kErrDatabase;
    }
}

std::string Describe(int status, const std::string& what, const char* detail) {
    std::string m = what;
    if (status == kErrNotStore) m += ": the store is damaged";
    if (status == kErrBusy) m += ": another process holds the store";
    if (detail != nullptr && *detail != '\0') m += std::string(" (") + detail + ")";
    return m;
}

// Owns one prepared statement. It can be moved but not copied, so a handle is finalized once, and
// it has to go before the connection is closed.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql) {
        const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            const int status = StatusOf(rc);
            throw StoreError(status, Describe(status, "cannot read the store", sqlite3_errmsg(db)));
        }
    }
    // The source is emptied, or both objects would finalize the same handle. Vectors of statements
    // rely on this move when they grow.
    Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
    // After the swap the source holds the old handle and finalizes it when it dies; finalizing a
    // null handle does nothing.
    Statement& operator=(Statement&& o) noexcept {
        std::swap(stmt_, o.stmt_);
        return *this;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Binds, steps and resets one statement; the reset happens whatever the outcome. Texts and
// blobs are bound without a copy: a Use lives within the statement that passes them.
class Use {
public:
    Use(sqlite3* db, const Statement& s) : db_(db), s_(s.get()) {}
    // The reset ends the statement's hold on its read, and clearing the bindings drops the
    // pointers into the caller's strings. The result of the reset is ignored because Step has
    // already thrown for the same error.
    ~Use() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Use& Int(int i, int64_t v) {
        Check(sqlite3_bind_int64(s_, i, v));
        return *this;
    }
    Use& Text(int i, const std::string& v) {
        Check(sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
        return *this;
    }
    Use& Blob(int i, const void* data, size_t n) {
        // A null pointer would bind SQL NULL, which the NOT NULL columns refuse, so an empty blob
        // is passed with a non-null address and length 0.
        Check(sqlite3_bind_blob64(s_, i, n == 0 ? "" : data, n, SQLITE_STATIC));
        return *this;
    }
    Use& Blob(int i, const std::string& v) { return Blob(i, v.data(), v.size()); }
    // true while a row is ready.
    bool Step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Check(rc);
        return false;
    }
    // For statements run for their effect; rows, if there were some, would be skipped.
    void Run() {
        while (Step()) {
        }
    }
    int64_t ColInt(int c) const { return sqlite3_column_int64(s_, c); }
    std::string ColText(int c) const {
        // The text is fetched before its length is asked for, since the fetch may convert the
        // value and the byte count has to describe the converted form.
        const auto* p = sqlite3_column_text(s_, c);
        return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s_, c));
    }
    std::string ColBlob(int c) const {
        // SQLite returns a null pointer for a zero-length blob as well as for NULL; both come out
        // as an empty string.
        const void* p = sqlite3_column_blob(s_, c);
        return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), sqlite3_column_bytes(s_, c));
    }
    // Points into SQLite's own memory and holds only until the statement is stepped or reset, so
    // it has to be used up while the Use is alive and on the same row.
    const uint8_t* ColBlobData(int c) const { return static_cast<const uint8_t*>(sqlite3_column_blob(s_, c)); }
    size_t ColBytes(int c) const { return static_cast<size_t>(sqlite3_column_bytes(s_, c)); }

private:
    void Check(int rc) const {
        if (rc == SQLITE_OK) return;
        const int status = StatusOf(rc);
        throw StoreError(status, Describe(status, "database failure", sqlite3_errmsg(db_)));
    }
    sqlite3* db_;
    sqlite3_stmt* s_;
};

struct PendingPosting {
    uint32_t bucket;
    uint32_t low;
    int64_t track;
    uint32_t position;
    // The order PostingWriter needs within a bucket: it stores unsigned increases of track and
    // position, which would wrap around if either went backwards. The low bits only settle ties.
    bool operator<(const PendingPosting& o) const {
        if (bucket != o.bucket) return bucket < o.bucket;
        if (track != o.track) return track < o.track;
        if (position != o.position) return position < o.position;
        return low < o.low;
    }
};

// The ids first..last are those the run covers, gaps left by removed tracks included. Ranges of
// different runs do not overlap, which lets an id lead to a single run. The tracks count serves to
// find the tier.
struct Run {
    int64_t id, first, last, tracks;
};

// Counts how often the size can be divided by 4: 63 goes to 15 and then 3, tier 2; 64 goes to 16,
// 4 and 1, tier 3. A run whose count has dropped to 0 is treated as 1 and lands in tier 0.
int TierOf(int64_t tracks) {
    int tier = 0;
    for (int64_t n = std::max<int64_t>(tracks, 1); n >= kMergeFanIn; n /= kMergeFanIn) ++tier;
    return tier;
}

// RowOf reads these by index, from id at 0 to frames at 21, with codes appended as 22 where asked
// for. A change of order here has to be made there too.
constexpr const char* kTrackColumns =
    "id, source, path, size, mtime_ns, duration_ms, title, artist, album, genre, composer, format_name, year, "
    "track_number, codec_type, bitrate, bitrate_mode, channels, sample_rate, bits_per_sample, quality_class, frames";

// AUTOINCREMENT keeps ids rising even after the newest track is deleted, and the run ranges depend
// on that. The postings table is clustered on (run, bucket), so a run with the highest id is
// written at the end. Paths are blobs because a file name need not be valid text.
const char* const kSchema[] = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value NOT NULL) WITHOUT ROWID",
    "CREATE TABLE tracks(id INTEGER PRIMARY KEY AUTOINCREMENT, source TEXT NOT NULL, path BLOB NOT NULL, "
    "size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, duration_ms INTEGER NOT NULL, title TEXT NOT NULL, "
    "artist TEXT NOT NULL, album TEXT NOT NULL, genre TEXT NOT NULL, composer TEXT NOT NULL, "
    "format_name TEXT NOT NULL, year INTEGER NOT NULL, track_number INTEGER NOT NULL, codec_type INTEGER NOT NULL, "
    "bitrate INTEGER NOT NULL, bitrate_mode INTEGER NOT NULL, channels INTEGER NOT NULL, "
    "sample_rate INTEGER NOT NULL, bits_per_sample INTEGER NOT NULL, quality_class INTEGER NOT NULL, "
    "frames INTEGER NOT NULL, postings INTEGER NOT NULL, codes BLOB NOT NULL, UNIQUE(source, path))",
    "CREATE TABLE postings(run INTEGER NOT NULL, bucket INTEGER NOT NULL, data BLOB NOT NULL, "
    "PRIMARY KEY(run, bucket)) WITHOUT ROWID",
    "CREATE TABLE runs(id INTEGER PRIMARY KEY, first INTEGER NOT NULL, last INTEGER NOT NULL, "
    "tracks INTEGER NOT NULL)",
};

// Writes go Begin, then PutTrack and RemoveTrack, then Commit, or Rollback after a failure.
// Postings of added tracks wait in pending_ until FlushRun turns them into a run, so FetchBuckets
// does not see them before that. The connection is opened without a mutex, so one object must not
// be used by two threads at once.
class SqliteBackend final : public Backend {
public:
    SqliteBackend(const std::string& path, const OpenOptions& options) : path_(path), options_(options) {
        try {
            Open();
        } catch (...) {
            // The destructor does not run when a constructor throws, so the connection is closed
            // here. Closing a null handle is harmless if opening failed before there was one.
            statements_.clear();
            sqlite3_close_v2(db_);
            throw;
        }
    }
    ~SqliteBackend() override {
        // Members are destroyed after this body, so the statements have to be finalized explicitly
        // to precede the close.
        statements_.clear();
        sqlite3_close_v2(db_);
    }

    const char* Kind() const override { return "sqlite"; }

    void Begin() override {
        if (options_.readOnly) throw StoreError(kErrReadOnly, "the store was opened read-only");
        // IMMEDIATE takes the write lock now, waiting up to the busy timeout. A plain BEGIN would
        // take it at the first write, where a change committed by another process since the first
        // read makes it fail. The flag is set only once this has succeeded.
        Exec("BEGIN IMMEDIATE");
        inTransaction_ = true;
    }

    // Run, merges and track rows land in one SQLite transaction, so readers see the index before
    // or after it, not in between. If a step throws, inTransaction_ stays true and Rollback can
    // still undo the work.
    void Commit() override {
        FlushRun();
        MergeRuns();
        Exec("COMMIT");
        inTransaction_ = false;
    }

    void Rollback() noexcept override {
        // The rollback takes back the ids handed out as well, so a later track may get the same
        // one; postings left here would then be written under the wrong track.
        pending_.clear();
        pendingFirst_ = pendingLast_ = pendingTracks_ = 0;
        // The result is ignored: nothing may be thrown from here, and SQLite may have rolled back
        // by itself after a serious error.
        if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction_ = false;
    }

    // Both outputs are left untouched when the result is false.
    bool FindStamp(const std::string& source, const std::string& path, int64_t& size, int64_t& mtimeNs) override {
        Use q(db_, S(kFindStamp));
        q.Text(1, source).Blob(2, path);
        if (!q.Step()) return false;
        size = q.ColInt(0);
        mtimeNs = q.ColInt(1);
        return true;
    }

    // Replaces a track with the same source and path; the new row gets a new id and row.id is not
    // read. The postings must be those PostingsOf gives for row.codes, because StripPostings later
    // works out from the stored codes which buckets to clean, and others would stay behind.
    int64_t PutTrack(const TrackRow& row, const std::vector<CodePosting>& postings) override {
        RemoveTrack(row.source, row.path);
        int64_t id = 0;
        {
            Use q(db_, S(kInsertTrack));
            q.Text(1, row.source).Blob(2, row.path).Int(3, row.size).Int(4, row.mtimeNs).Int(5, row.durationMs);
            q.Text(6, row.title).Text(7, row.artist).Text(8, row.album).Text(9, row.genre).Text(10, row.composer);
            q.Text(11, row.formatName).Int(12, row.year).Int(13, row.trackNumber).Int(14, row.codecType);
            q.Int(15, row.bitrate).Int(16, row.bitrateMode).Int(17, row.channels).Int(18, row.sampleRate);
            q.Int(19, row.bitsPerSample).Int(20, row.qualityClass).Int(21, row.frames);
            q.Int(22, static_cast<int64_t>(postings.size())).Blob(23, row.codes);
            q.Run();
            // Has to be read before another insert on this connection changes it.
            id = sqlite3_last_insert_rowid(db_);
        }
        // A track without postings counts too, so its id still falls inside the range of a run.
        if (pendingTracks_ == 0) pendingFirst_ = id;
        pendingLast_ = id;
        ++pendingTracks_;
        constexpr uint32_t kLowMask = (1u << kBucketLowBits) - 1;
        for (const CodePosting& p : postings) pending_.push_back({BucketOf(p.key), p.key & kLowMask, id, p.position});
        if (pending_.size() >= kPendingLimit) FlushRun();
        return id;
    }

    bool RemoveTrack(const std::string& source, const std::string& path) override {
        int64_t id = 0;
        std::string blob;
        {
            // The inner scope resets the query before the row it found is changed or deleted.
            Use q(db_, S(kFindTrack));
            q.Text(1, source).Blob(2, path);
            if (!q.Step()) return false;
            id = q.ColInt(0);
            blob = q.ColBlob(1);
        }
        // Ids rise, so one at or above pendingFirst_ was added since the last flush and its
        // postings exist only in memory. After a flush within the transaction pendingTracks_ is 0,
        // and even a track added moments ago goes through StripPostings.
        if (pendingTracks_ > 0 && id >= pendingFirst_) {
            std::erase_if(pending_, [id](const PendingPosting& p) { return p.track == id; });
        } else {
            StripPostings(id, blob);
        }
        Use(db_, S(kDeleteTrack)).Int(1, id).Run();
        return true;
    }

    // A bucket is handed to the sink once per run that has it, in calls that follow one another;
    // MatchCodes counts on this, as it closes a bucket when the number changes. The sink must
    // finish with the bytes before it returns and must not call FetchBuckets itself, which would
    // reset the statement it is reading from.
    void FetchBuckets(const std::vector<uint32_t>& buckets, const BlobSink& sink) override {
        // One read transaction, so every bucket comes from the same state of the store.
        const bool own = !inTransaction_ && sqlite3_get_autocommit(db_) != 0;
        // Inside a transaction this is skipped, since SQLite does not nest them and the one that
        // is open already gives a single state.
        if (own) Exec("BEGIN");
        try {
            // Bucket by bucket, each bucket's rows of the few runs handed out straight from
            // SQLite's page (merged runs keep their number small), so no blob is copied.
            const std::vector<Run> runs = Runs();
            const Statement& s = S(kFetchBucket);
            for (uint32_t bucket : buckets) {
                for (const Run& run : runs) {
                    Use q(db_, s);
                    q.Int(1, bucket).Int(2, run.id);
                    if (q.Step()) sink(bucket, q.ColBlobData(0), q.ColBytes(0));
                }
            }
        } catch (...) {
            // Ends the read transaction so that the connection does not stay stuck in it. Its
            // result is dropped in favour of the exception under way.
            if (own) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
            throw;
        }
        if (own) Exec("COMMIT");
    }

    // Rows come in the order of ids, but an unknown id is left out without an error, so the result
    // can be shorter than ids and must not be matched to it by index.
    std::vector<TrackRow> GetTracks(const std::vector<int64_t>& ids, bool withCodes) override {
        std::vector<TrackRow> rows;
        const Statement& s = S(withCodes ? kGetTrackCodes : kGetTrack);
        for (int64_t id : ids) {
            Use q(db_, s);
            q.Int(1, id);
            if (q.Step()) rows.push_back(RowOf(q, withCodes));
        }
        return rows;
    }

    // The statement stays open during visit, so visit must not start another walk with the same
    // withCodes: both would share and reset one statement.
    void ForEachTrack(bool withCodes, const std::function<void(const TrackRow&)>& visit) override {
        Use q(db_, S(withCodes ? kAllTracksCodes : kAllTracks));
        while (q.Step()) visit(RowOf(q, withCodes));
    }

    Stats GetStats() override {
        Stats st;
        {
            Use q(db_, S(kStats));
            if (q.Step()) {
                st.tracks = q.ColInt(0);
                st.durationMs = q.ColInt(1);
                st.postings = q.ColInt(2);
            }
        }
        struct stat sb {};
        // The size is the database file plus its write-ahead log, where recent commits can still
        // sit; a file that cannot be examined adds nothing.
        if (::stat(path_.c_str(), &sb) == 0) st.bytes += sb.st_size;
        if (::stat((path_ + "-wal").c_str(), &sb) == 0) st.bytes += sb.st_size;
        st.schemaVersion = schemaVersion_;
        st.provenance = stored_;
        return st;
    }

private:
    // The order has to match kSql in S(), entry for entry.
    enum StatementId {
        kFindStamp,
        kFindTrack,
        kInsertTrack,
        kDeleteTrack,
        kFetchBucket,
        kGetTrack,
        kGetTrackCodes,
        kAllTracks,
        kAllTracksCodes,
        kStats,
        kInsertPostings,
        kDeleteRunRows,
        kRowOfRun,
        kUpdateRow,
        kDeleteRow,
        kRuns,
        kInsertRun,
        kDeleteRuns,
        kRunOf,
        kRunTracks,
        kNextRun,
        kStatementCount
    };

    // Prepares a statement at its first use and keeps it. There is one per id, so two Use objects
    // of the same id must not overlap. The four null entries of kSql are put together from
    // kTrackColumns in the switch below.
    const Statement& S(StatementId id) {
        static const char* const kSql[kStatementCount] = {
            "SELECT size, mtime_ns FROM tracks WHERE source = ?1 AND path = ?2",
            "SELECT id, codes FROM tracks WHERE source = ?1 AND path = ?2",
            "INSERT INTO tracks(source, path, size, mtime_ns, duration_ms, title, artist, album, genre, composer, "
            "format_name, year, track_number, codec_type, bitrate, bitrate_mode, channels, sample_rate, "
            "bits_per_sample, quality_class, frames, postings, codes) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, "
            "?22, ?23)",
            "DELETE FROM tracks WHERE id = ?1",
            "SELECT data FROM postings WHERE run = ?2 AND bucket = ?1",
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            "SELECT count(*), coalesce(sum(duration_ms), 0), coalesce(sum(postings), 0) FROM tracks",
            "INSERT INTO postings(bucket, run, data) VALUES(?1, ?2, ?3)",
            "DELETE FROM postings WHERE run = ?1",
            "SELECT data FROM postings WHERE run = ?2 AND bucket = ?1",
            "UPDATE postings SET data = ?3 WHERE run = ?2 AND bucket = ?1",
            "DELETE FROM postings WHERE run = ?2 AND bucket = ?1",
            "SELECT id, first, last, tracks FROM runs ORDER BY first",
            "INSERT INTO runs(id, first, last, tracks) VALUES(?4, ?1, ?2, ?3)",
            "DELETE FROM runs WHERE id = ?1",
            "SELECT id FROM runs WHERE first <= ?1 AND last >= ?1",
            "UPDATE runs SET tracks = tracks + ?2 WHERE id = ?1",
            "SELECT coalesce(max(id), 0) + 1 FROM runs",
        };
        // Sized in full once and not grown later, so the references returned stay good while other
        // statements are prepared; FetchBuckets and FlushRun hold on to one.
        if (statements_.empty()) statements_.resize(kStatementCount);
        Statement& s = statements_[id];
        if (s.get() == nullptr) {
            std::string sql;
            switch (id) {
                case kGetTrack: sql = std::string("SELECT ") + kTrackColumns + " FROM tracks WHERE id = ?1"; break;
                case kGetTrackCodes:
                    sql = std::string("SELECT ") + kTrackColumns + ", codes FROM tracks WHERE id = ?1";
                    break;
                case kAllTracks: sql = std::string("SELECT ") + kTrackColumns + " FROM tracks ORDER BY id"; break;
                case kAllTracksCodes:
                    sql = std::string("SELECT ") + kTrackColumns + ", codes FROM tracks ORDER BY id";
                    break;
                default: sql = kSql[id];
            }
            s = Statement(db_, sql.c_str());
        }
        return s;
    }

    // Copies the values out, so the row outlives the next step. Without withCodes, r.codes stays
    // as constructed, since the query then has no column 22.
    static TrackRow RowOf(const Use& q, bool withCodes) {
        TrackRow r;
        r.id = q.ColInt(0);
        r.source = q.ColText(1);
        r.path = q.ColBlob(2);
        r.size = q.ColInt(3);
        r.mtimeNs = q.ColInt(4);
        r.durationMs = static_cast<int32_t>(q.ColInt(5));
        r.title = q.ColText(6);
        r.artist = q.ColText(7);
        r.album = q.ColText(8);
        r.genre = q.ColText(9);
        r.composer = q.ColText(10);
        r.formatName = q.ColText(11);
        r.year = static_cast<int32_t>(q.ColInt(12));
        r.trackNumber = static_cast<int32_t>(q.ColInt(13));
        r.codecType = static_cast<int32_t>(q.ColInt(14));
        r.bitrate = static_cast<int32_t>(q.ColInt(15));
        r.bitrateMode = static_cast<int32_t>(q.ColInt(16));
        r.channels = static_cast<int32_t>(q.ColInt(17));
        r.sampleRate = static_cast<int32_t>(q.ColInt(18));
        r.bitsPerSample = static_cast<int32_t>(q.ColInt(19));
        r.qualityClass = static_cast<int32_t>(q.ColInt(20));
        r.frames = static_cast<int32_t>(q.ColInt(21));
        if (withCodes) r.codes = q.ColBlob(22);
        return r;
    }

    void Exec(const char* sql) {
        char* msg = nullptr;
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
        // The message is copied and freed before the throw, which would otherwise leak it.
        std::string detail = msg != nullptr ? msg : "";
        sqlite3_free(msg);
        if (rc != SQLITE_OK) {
            const int status = StatusOf(rc);
            throw StoreError(status, Describe(status, "database failure", detail.c_str()));
        }
    }

    // One integer of a PRAGMA or a one-row query; throws on failure.
    int64_t QueryInt(const char* sql) {
        // Not cached, so it is finalized on return; q is declared later and therefore resets the
        // statement before s finalizes it.
        Statement s(db_, sql);
        Use q(db_, s);
        return q.Step() ? q.ColInt(0) : 0;
    }

    // Refuses what it can before it writes: first the path, then the file's identity and layout,
    // then the definition of its codes, and only after that the switch to WAL. A throw from here
    // leaves db_ to the constructor's handler.
    void Open() {
        // A plain file name: SQLite (as Debian builds it) reads names starting with "file:" as
        // URIs even without SQLITE_OPEN_URI, so such a relative name is given as ./file:...
        std::string name = path_;
        if (name.rfind("file:", 0) == 0) name = "./" + name;
        struct stat sb {};
        const bool exists = ::stat(name.c_str(), &sb) == 0;
        if (!exists && (!options_.create || options_.readOnly))
            throw StoreError(kErrOpen, "no store at this path (add files to create one)");
        if (exists && S_ISDIR(sb.st_mode)) throw StoreError(kErrOpen, "the path names a folder, not a store");
        int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
        flags |= options_.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        // Creation is allowed only if the file was missing a moment ago; should an existing one
        // vanish in between, the open fails instead of leaving a new empty file.
        if (!exists) flags |= SQLITE_OPEN_CREATE;
        const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite usually supplies a handle even when opening fails, and it carries the
            // message.
            const std::string detail = db_ != nullptr ? sqlite3_errmsg(db_) : "";
            throw StoreError(StatusOf(rc) == kErrNotStore ? kErrNotStore : kErrOpen,
                             "cannot open the store (" + detail + ")");
        }
        sqlite3_extended_result_codes(db_, 1);
        // Set before the first read, so that the checks below also wait for a busy store.
        sqlite3_busy_timeout(db_, options_.busyTimeoutMs);
        // Nothing is written before the file is known to be a store of ours (or empty).
        int64_t appId = 0, version = 0, objects = 0;
        // Opening does not read the file's contents, so a file that is no database at all is first
        // noticed by these queries.
        try {
            appId = QueryInt("PRAGMA application_id");
            version = QueryInt("PRAGMA user_version");
            objects = QueryInt("SELECT count(*) FROM sqlite_schema");
        } catch (const StoreError& e) {
            if (e.status() == kErrNotStore) throw StoreError(kErrNotStore, "not a store, or a damaged one");
            throw;
        }
        // The object count tells a blank file from another program's database that left both
        // numbers at 0; the latter falls through to the next branch and is refused.
        if (appId == 0 && version == 0 && objects == 0) {
            if (!options_.create || options_.readOnly)
                throw StoreError(kErrNotStore, "an empty database, not a store");
            Create();
        } else if (appId != kApplicationId) {
            throw StoreError(kErrNotStore, "an SQLite database, but not a store of adec");
        } else if (version > kSchemaVersion) {
            throw StoreError(kErrVersion, "the store's layout (schema " + std::to_string(version) +
                                              ") is newer than this library reads (" +
                                              std::to_string(kSchemaVersion) + "): left untouched");
        }
        // `version` still holds the 0 read before Create ran, so a new store is reported with the
        // current schema.
        schemaVersion_ = static_cast<int32_t>(version == 0 ? kSchemaVersion : version);
        // Comes before the WAL switch below, which changes the file, so a store with other code
        // parameters is refused first.
        ReadProvenance();
        if (!options_.readOnly) {
            Exec("PRAGMA journal_mode=WAL");
            // In WAL mode this spares a sync per commit: a power cut may lose the latest commits
            // but does not corrupt the file.
            Exec("PRAGMA synchronous=NORMAL");
            // A merge's transaction can be as large as the index; the WAL it grew is cut back
            // once checkpointed instead of staying on disk at that size.
            Exec("PRAGMA journal_size_limit=67108864");
        }
        // A negative size is in KiB, so this is 16 MiB; it is set for read-only stores too.
        Exec("PRAGMA cache_size=-16384");
    }

    // Tables, description and both header numbers go in with one transaction, so a failure leaves
    // the file blank and another process does not find half a store.
    void Create() {
        Exec("BEGIN IMMEDIATE");
        try {
            for (const char* sql : kSchema) Exec(sql);
            const Provenance& p = options_.provenance;
            const std::pair<const char*, int64_t> values[] = {
                {"code_version", p.codeVersion}, {"analysis_ms", p.analysisMs},   {"window_ms", p.windowMs},
                {"frame_ms", p.frameMs},         {"code_span_ms", p.codeSpanMs}, {"bucket_low_bits", p.bucketLowBits},
            };
            Statement s(db_, "INSERT INTO meta(key, value) VALUES(?1, ?2)");
            // Must stay one expression: key turns into a temporary string that is bound without a
            // copy and lives just until the semicolon.
            for (const auto& [key, value] : values) Use(db_, s).Text(1, key).Int(2, value).Run();
            Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
            Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
            Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Keys it does not know are passed over. A read error other than a busy store is reported as
    // damage, while complete but different parameters give kErrVersion.
    void ReadProvenance() {
        Provenance p;
        int found = 0;
        try {
            Statement s(db_, "SELECT key, value FROM meta");
            Use q(db_, s);
            while (q.Step()) {
                const std::string key = q.ColText(0);
                const auto v = static_cast<int32_t>(q.ColInt(1));
                int32_t* field = key == "code_version"      ? &p.codeVersion
                                 : key == "analysis_ms"     ? &p.analysisMs
                                 : key == "window_ms"       ? &p.windowMs
                                 : key == "frame_ms"        ? &p.frameMs
                                 : key == "code_span_ms"    ? &p.codeSpanMs
                                 : key == "bucket_low_bits" ? &p.bucketLowBits
                                                            : nullptr;
                if (field != nullptr) {
                    *field = v;
                    // The key is the table's primary key, so none is counted twice and a total of
                    // 6 means that the six fields were all set.
                    ++found;
                }
            }
        } catch (const StoreError& e) {
            throw StoreError(e.status() == kErrBusy ? kErrBusy : kErrNotStore,
                             "the store's description cannot be read: a damaged store");
        }
        if (found != 6) throw StoreError(kErrNotStore, "the store's description is incomplete: a damaged store");
        stored_ = p;
        const Provenance& want = options_.provenance;
        if (!(p == want)) {
            throw StoreError(kErrVersion,
                             "the store holds codes of another definition (code version " +
                                 std::to_string(p.codeVersion) + ", parameters " + std::to_string(p.analysisMs) + "," +
                                 std::to_string(p.windowMs) + "," + std::to_string(p.frameMs) + "," +
                                 std::to_string(p.codeSpanMs) + "; this library codes version " +
                                 std::to_string(want.codeVersion) + "): they are never mixed");
        }
    }

    // Writes the transaction's pending postings as one new run.
    void FlushRun() {
        if (pendingTracks_ == 0) return;
        // A counting sort by bucket keeps the tracks' order; a track's few postings in one
        // bucket are then put in position order.
        std::vector<uint32_t> start(size_t{1} << (kCodeBits + 1 - kBucketLowBits), 0);
        // Counts per bucket first; the loop below turns them into start indexes, so counts 2, 0, 3
        // become 0, 2, 2.
        for (const PendingPosting& p : pending_) ++start[p.bucket];
        uint32_t sum = 0;
        for (uint32_t& n : start) {
            const uint32_t c = n;
            n = sum;
            sum += c;
        }
        int64_t run = 0;
        {
            // One above the highest run id, which places the new rows after the existing ones in
            // the (run, bucket) order.
            Use q(db_, S(kNextRun));
            if (q.Step()) run = q.ColInt(0);
        }
        std::vector<PendingPosting> sorted(pending_.size());
        // Each start index moves on as its bucket fills. PutTrack appended the postings in id
        // order and this copy keeps it.
        for (const PendingPosting& p : pending_) sorted[start[p.bucket]++] = p;
        pending_.clear();
        // clear() alone would keep the buffer, which can hold millions of postings, allocated
        // beside the sorted copy.
        pending_.shrink_to_fit();
        const Statement& ins = S(kInsertPostings);
        std::string blob;
        for (size_t i = 0; i < sorted.size();) {
            const uint32_t bucket = sorted[i].bucket;
            size_t end = i;
            while (end < sorted.size() && sorted[end].bucket == bucket) ++end;
            std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(i), sorted.begin() + static_cast<std::ptrdiff_t>(end));
            blob.clear();
            PostingWriter w(blob);
            // Leaves i at end, the first posting of the next bucket, which is how the outer loop
            // advances.
            for (; i < end; ++i) w.Add(sorted[i].track, sorted[i].position, sorted[i].low);
            Use(db_, ins).Int(1, bucket).Int(2, run).Blob(3, blob).Run();
        }
        // Without this row FetchBuckets would not visit the run and StripPostings would not find
        // it.
        Use(db_, S(kInsertRun)).Int(1, pendingFirst_).Int(2, pendingLast_).Int(3, pendingTracks_).Int(4, run).Run();
        pendingFirst_ = pendingLast_ = pendingTracks_ = 0;
    }

    // Oldest first. New tracks get higher ids than old ones, so the newest runs are at the end,
    // where MergeRuns looks for them.
    std::vector<Run> Runs() {
        std::vector<Run> runs;
        Use q(db_, S(kRuns));
        while (q.Step()) runs.push_back({q.ColInt(0), q.ColInt(1), q.ColInt(2), q.ColInt(3)});
        return runs;
    }

    // Merges the newest runs while kMergeFanIn of them at the end are of one tier or lower: for
    // the lowest tier t where the trailing runs of tier <= t number kMergeFanIn, those runs
    // become one. A run is so rewritten about once per tier, and runs of mixed sizes (a
    // transaction that flushed mid-way leaves a large and a small one) still merge; judging by
    // the last run's tier alone let such pairs pile up, one lookup each per queried bucket.
    void MergeRuns() {
        // A merged run may complete a higher tier, so the test is repeated; it ends because a
        // merge turns at least four runs into one.
        for (;;) {
            const std::vector<Run> runs = Runs();
            if (runs.size() < static_cast<size_t>(kMergeFanIn)) return;
            size_t k = 0;
            int tier = 0;
            for (size_t n = 0; n < runs.size(); ++n) {
                // With runs of 20, 5, 1, 1 and 2 tracks the tiers are 2, 1, 0, 0, 0. The last
                // three are closed at tier 0 but too few; with the 5 they are four of tier 1 or
                // lower before a run of tier 2, so k = 4. The result has 9 tracks, and two runs
                // remain.
                tier = std::max(tier, TierOf(runs[runs.size() - 1 - n].tracks));
                // The suffix of n + 1 runs is all of tier <= `tier`; it may be merged once it is
                // long enough and the run before it (if any) is of a higher tier.
                const bool closed = n + 1 == runs.size() || TierOf(runs[runs.size() - 2 - n].tracks) > tier;
                if (closed && n + 1 >= static_cast<size_t>(kMergeFanIn)) {
                    k = n + 1;
                    break;
                }
            }
            if (k == 0) return;
            Merge(std::vector<Run>(runs.end() - static_cast<std::ptrdiff_t>(k), runs.end()));
        }
    }

    // Merges runs (consecutive, in track order) into one new run: their rows are read in
    // bucket order side by side and each bucket's postings written once, at the table's end.
    void Merge(const std::vector<Run>& runs) {
        int64_t id = 0, tracks = 0;
        {
            // Read while the old runs are still listed, so the new rows cannot clash with theirs.
            Use q(db_, S(kNextRun));
            if (q.Step()) id = q.ColInt(0);
        }
        // Separate statements, as the same query has to be open once per run at the same time and
        // S() keeps one per id.
        std::vector<Statement> cursors;
        std::vector<bool> live;
        for (const Run& r : runs) {
            cursors.emplace_back(db_, "SELECT bucket, data FROM postings WHERE run = ?1 ORDER BY bucket");
            sqlite3_bind_int64(cursors.back().get(), 1, r.id);
            tracks += r.tracks;
        }
        auto step = [&](size_t i) {
            const int rc = sqlite3_step(cursors[i].get());
            if (rc == SQLITE_ROW) return true;
            if (rc != SQLITE_DONE) {
                const int status = StatusOf(rc);
                throw StoreError(status, Describe(status, "database failure", sqlite3_errmsg(db_)));
            }
            return false;
        };
        for (size_t i = 0; i < cursors.size(); ++i) live.push_back(step(i));
        const Statement& ins = S(kInsertPostings);
        std::string merged;
        for (;;) {
            // INT64_MAX marks that all cursors are at their end; bucket numbers are 32-bit and
            // cannot reach it.
            int64_t bucket = INT64_MAX;
            for (size_t i = 0; i < cursors.size(); ++i)
                if (live[i]) bucket = std::min<int64_t>(bucket, sqlite3_column_int64(cursors[i].get(), 0));
            if (bucket == INT64_MAX) break;
            merged.clear();
            PostingWriter w(merged);
            // Runs are taken in order of their id ranges, so tracks keep rising across them and
            // the writer's differences stay positive. The rows are decoded and encoded again
            // because a run's first entry counts from track 0.
            for (size_t i = 0; i < cursors.size(); ++i) {
                sqlite3_stmt* c = cursors[i].get();
                if (!live[i] || sqlite3_column_int64(c, 0) != bucket) continue;
                if (!DecodePostings(static_cast<const uint8_t*>(sqlite3_column_blob(c, 1)),
                                    static_cast<size_t>(sqlite3_column_bytes(c, 1)),
                                    [&](int64_t t, uint32_t pos, uint32_t low) { w.Add(t, pos, low); }))
                    throw StoreError(kErrNotStore, "the store's index is damaged");
                // Only after decoding, since stepping invalidates the blob just read.
                live[i] = step(i);
            }
            if (!merged.empty()) Use(db_, ins).Int(1, bucket).Int(2, id).Blob(3, merged).Run();
        }
        // The cursors are closed before the rows they were reading are deleted.
        cursors.clear();
        for (const Run& r : runs) {
            Use(db_, S(kDeleteRunRows)).Int(1, r.id).Run();
            Use(db_, S(kDeleteRuns)).Int(1, r.id).Run();
        }
        // The new range spans from the first run's start to the last one's end, so a lookup by
        // track id still finds the run.
        Use(db_, S(kInsertRun)).Int(1, runs.front().first).Int(2, runs.back().last).Int(3, tracks).Int(4, id).Run();
    }

    // Takes a committed track's postings out of its run's rows.
    void StripPostings(int64_t id, const std::string& blob) {
        CodeArrays codes;
        if (!UnpackCodes(blob, codes)) throw StoreError(kErrNotStore, "a track's codes are damaged");
        int64_t run = 0;
        {
            Use q(db_, S(kRunOf));
            q.Int(1, id);
            if (!q.Step()) return;  // its postings were never written
            run = q.ColInt(0);
        }
        std::vector<uint32_t> buckets;
        // The stored codes name the buckets that can hold this track, which spares reading the
        // whole run.
        for (const CodePosting& p : PostingsOf(codes)) buckets.push_back(BucketOf(p.key));
        std::sort(buckets.begin(), buckets.end());
        buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
        std::string kept;
        for (uint32_t b : buckets) {
            std::string data;
            {
                // The row is copied and the query reset before the same row is updated or deleted.
                Use q(db_, S(kRowOfRun));
                q.Int(1, b).Int(2, run);
                if (!q.Step()) continue;
                data = q.ColBlob(0);
            }
            kept.clear();
            PostingWriter w(kept);
            if (!DecodePostings(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                [&](int64_t t, uint32_t pos, uint32_t low) {
                                    // Entries are stored as differences, so a track cannot simply
                                    // be cut out of the bytes; writing the rest anew corrects the
                                    // entry that followed it.
                                    if (t != id) w.Add(t, pos, low);
                                }))
                throw StoreError(kErrNotStore, "the store's index is damaged");
            if (kept.empty())
                Use(db_, S(kDeleteRow)).Int(1, b).Int(2, run).Run();
            else
                Use(db_, S(kUpdateRow)).Int(1, b).Int(2, run).Blob(3, kept).Run();
        }
        // Lowers the count that decides the tier; the id range stays, so the run's other tracks
        // are still found.
        Use(db_, S(kRunTracks)).Int(1, run).Int(2, -1).Run();
    }

    std::string path_;
    OpenOptions options_;
    sqlite3* db_ = nullptr;
    // Indexed by StatementId; empty until S() is first called.
    std::vector<Statement> statements_;
    // Tells of the write transaction of Begin, not of the read transaction FetchBuckets may open.
    bool inTransaction_ = false;
    // Postings since the last flush, in rising track order.
    std::vector<PendingPosting> pending_;
    // First and last id mean something only while pendingTracks_ is above 0.
    int64_t pendingFirst_ = 0, pendingLast_ = 0, pendingTracks_ = 0;
    int32_t schemaVersion_ = 0;
    Provenance stored_;
};

}  // namespace

// The caller owns the result. If opening throws, the memory is released by the language and the
// StoreError reaches the caller.
Backend* OpenSqlite(const std::string& path, const OpenOptions& options) { return new SqliteBackend(path, options); }

}  // namespace adec::store
