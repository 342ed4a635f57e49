// The store's PostgreSQL backend, built as the module libadecstore_pg.so: the store loads it
// only when a postgresql:// or postgres:// location is opened, so nothing else ever loads libpq.
//
// Tables (in the connection's current schema):
//   adec_meta      key/value: the application mark, the schema version, the codes' provenance
//   adec_tracks    one row per track: (source, path) unique, its tags, format, packed code
//                  arrays, and the batch its postings were written in
//   adec_postings  the inverted index: one row per (bucket, batch) holding the postings of
//                  that bucket for every track of the batch (the shared encoding of postings.h),
//                  PARTITION BY HASH (bucket)
//   adec_removed   tracks removed from a batch that still has live tracks: their postings are
//                  left out of every lookup, and the batch's rows go with its last track
//
// A batch is one transaction's adds: a single file's add writes a row per bucket it touches,
// a bulk load (many adds between begin and commit) one row per bucket for all its tracks,
// which keeps the index small. Every statement has its values bound as parameters; the SQL
// texts are constants of this file.
#include <libpq-fe.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/backend.h"
#include "store/postings.h"
#include "store_pg/pg_url.h"

namespace adec::store::pg {

namespace {

constexpr const char* kApplication = "adec code store";
// The inverted index's hash partitions; a sharding extension may distribute the same table by
// the same column instead (see the README).
constexpr int kPartitions = 16;
// Commits of a handle between two looks for small batches to merge.
constexpr int64_t kCompactEvery = 8;
// Tracks read per round trip when walking the whole store.
constexpr int kWalkPage = 500;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Parameters of one statement: each value bound as text or as binary bytes.
class Params {
public:
    Params& Text(std::string v) {
        values_.push_back(std::move(v));
        formats_.push_back(0);
        return *this;
    }
    Params& Bytes(std::string v) {
        values_.push_back(std::move(v));
        formats_.push_back(1);
        return *this;
    }
    Params& Int(int64_t v) { return Text(std::to_string(v)); }
    Params& Null() {
        values_.emplace_back();
        formats_.push_back(-1);
        return *this;
    }
    int size() const { return static_cast<int>(values_.size()); }
    void Fill(std::vector<const char*>& ptrs, std::vector<int>& lens, std::vector<int>& fmts) const {
        for (size_t i = 0; i < values_.size(); ++i) {
            ptrs.push_back(formats_[i] < 0 ? nullptr : values_[i].data());
            lens.push_back(static_cast<int>(values_[i].size()));
            fmts.push_back(formats_[i] < 0 ? 0 : formats_[i]);
        }
    }

private:
    std::vector<std::string> values_;
    std::vector<int> formats_;
};

// Binary result fields.
int64_t GetInt(const PGresult* r, int row, int col) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col));
    int len = PQgetlength(r, row, col);
    if (PQgetisnull(r, row, col)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < len; ++i) v = (v << 8) | p[i];
    if (len == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
    if (len == 2) return static_cast<int16_t>(static_cast<uint16_t>(v));
    return static_cast<int64_t>(v);
}

std::string GetBytes(const PGresult* r, int row, int col) {
    return std::string(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
}

std::string IntArray(const std::vector<int64_t>& v) {
    std::string s = "{";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += ',';
        s += std::to_string(v[i]);
    }
    return s + "}";
}

// A 32-bit key of (source, path) for the writers' advisory lock (FNV-1a; a collision only
// makes two writers take turns).
int32_t PathLockKey(const std::string& source, const std::string& path) {
    uint32_t h = 2166136261u;
    auto mix = [&](const std::string& s) {
        for (unsigned char c : s) h = (h ^ c) * 16777619u;
    };
    mix(source);
    h = (h ^ 0xFFu) * 16777619u;
    mix(path);
    return static_cast<int32_t>(h);
}

void PutBE32(std::string& out, uint32_t v) {
    uint32_t be = htonl(v);
    out.append(reinterpret_cast<const char*>(&be), 4);
}
void PutBE16(std::string& out, uint16_t v) {
    uint16_t be = htons(v);
    out.append(reinterpret_cast<const char*>(&be), 2);
}
void PutBE64(std::string& out, uint64_t v) {
    PutBE32(out, static_cast<uint32_t>(v >> 32));
    PutBE32(out, static_cast<uint32_t>(v));
}

// The track columns, in the order TrackFromRow reads them.
constexpr const char* kTrackColumns =
    "id, source, path, size, mtime_ns, duration_ms, title, artist, album, genre, composer, format_name, "
    "year, track_number, codec_type, bitrate, bitrate_mode, channels, sample_rate, bits_per_sample, "
    "quality_class, frames";

TrackRow TrackFromRow(const PGresult* r, int i, bool withCodes) {
    TrackRow t;
    int c = 0;
    t.id = GetInt(r, i, c++);
    t.source = GetBytes(r, i, c++);
    t.path = GetBytes(r, i, c++);
    t.size = GetInt(r, i, c++);
    t.mtimeNs = GetInt(r, i, c++);
    t.durationMs = static_cast<int32_t>(GetInt(r, i, c++));
    t.title = GetBytes(r, i, c++);
    t.artist = GetBytes(r, i, c++);
    t.album = GetBytes(r, i, c++);
    t.genre = GetBytes(r, i, c++);
    t.composer = GetBytes(r, i, c++);
    t.formatName = GetBytes(r, i, c++);
    int32_t* ints[] = {&t.year,     &t.trackNumber, &t.codecType,  &t.bitrate,       &t.bitrateMode,
                       &t.channels, &t.sampleRate,  &t.bitsPerSample, &t.qualityClass, &t.frames};
    for (int32_t* p : ints) *p = static_cast<int32_t>(GetInt(r, i, c++));
    if (withCodes) t.codes = GetBytes(r, i, c++);
    return t;
}

class PgBackend final : public Backend {
public:
    PgBackend(const std::string& url, const OpenOptions& options)
        : shownUrl_(RedactUrl(url)), secrets_(UrlSecrets(url)), options_(options) {
        Connect(url);
        if (options.readOnly) Exec("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
        if (options.busyTimeoutMs > 0) {
            // A lock held by another writer fails a statement after the busy timeout.
            Exec("SELECT set_config('lock_timeout', $1, false)",
                 Params().Text(std::to_string(options.busyTimeoutMs) + "ms"));
        }
        OpenSchema();
    }

    ~PgBackend() override {
        if (conn_ != nullptr) PQfinish(conn_);
    }

    const char* Kind() const override { return "postgresql"; }

    void Begin() override {
        if (options_.readOnly) throw StoreError(kErrReadOnly, "the store " + shownUrl_ + " is open read-only");
        Exec("BEGIN");
        inTransaction_ = true;
        batch_ = 0;
        buckets_.clear();
    }

    void Commit() override {
        const bool wrote = batch_ != 0;
        FlushPostings();
        Exec("COMMIT");
        inTransaction_ = false;
        batch_ = 0;
        // Now and then, after the add is safe, small batches are merged. A merge that fails
        // (another writer's locks) is left for a later one; the add stands either way.
        if (wrote && ++commits_ % kCompactEvery == 0) {
            try {
                while (Compact()) {
                }
            } catch (const StoreError&) {
                Rollback();
            }
        }
    }

    void Rollback() noexcept override {
        buckets_.clear();
        batch_ = 0;
        inTransaction_ = false;
        if (conn_ == nullptr) return;
        // After a failed COPY the connection may still be in it: end it first.
        if (PQtransactionStatus(conn_) == PQTRANS_ACTIVE) {
            PQputCopyEnd(conn_, "rolled back");
            while (PGresult* r = PQgetResult(conn_)) PQclear(r);
        }
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
    }

    bool FindStamp(const std::string& source, const std::string& path, int64_t& size, int64_t& mtimeNs) override {
        Result r = Exec("SELECT size, mtime_ns FROM adec_tracks WHERE source = $1 AND path = $2",
                        Params().Text(source).Bytes(path));
        if (PQntuples(r.get()) == 0) return false;
        size = GetInt(r.get(), 0, 0);
        mtimeNs = GetInt(r.get(), 0, 1);
        return true;
    }

    int64_t PutTrack(const TrackRow& row, const std::vector<CodePosting>& postings) override {
        RequireTransaction();
        int64_t id = 0;
        // Writers of the same (source, path) take turns: the second waits for the first's
        // commit and then replaces its track. Should a writer that does not take the lock
        // commit between the two statements, the insert finds the conflict and the next round
        // replaces that track instead.
        Exec("SELECT pg_advisory_xact_lock(2, $1::integer)", Params().Int(PathLockKey(row.source, row.path)));
        for (int attempt = 0; attempt < 3 && id == 0; ++attempt) {
            RemoveLocked(row.source, row.path);
            id = InsertTrack(row, static_cast<int64_t>(postings.size()));
        }
        if (id == 0) throw StoreError(kErrBusy, "the track is being stored by another writer at the same time");
        if (batch_ == 0) batch_ = id;
        AddPostings(id, postings);
        return id;
    }

    bool RemoveTrack(const std::string& source, const std::string& path) override {
        RequireTransaction();
        Exec("SELECT pg_advisory_xact_lock(2, $1::integer)", Params().Int(PathLockKey(source, path)));
        return RemoveLocked(source, path);
    }

    void FetchBuckets(const std::vector<uint32_t>& buckets, const BlobSink& sink) override {
        if (buckets.empty()) return;
        // The removed tracks and the postings from one snapshot, so that a remover committing
        // in between cannot slip a removed track's postings through.
        // The lookup is a nested loop over the buckets, each probing the one partition that
        // can hold it (pruned at run time) through its index: the planner, left to itself on
        // a young table, tends to a hash join over every partition, a hundred times slower.
        const bool own = !inTransaction_;
        if (own)
            ExecScript("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL enable_hashjoin = off; "
                 "SET LOCAL enable_mergejoin = off; SET LOCAL enable_seqscan = off");
        try {
            FetchIn(buckets, sink);
        } catch (...) {
            if (own) Rollback();
            throw;
        }
        if (own) Exec("COMMIT");
    }

    void FetchIn(const std::vector<uint32_t>& buckets, const BlobSink& sink) {
        std::unordered_set<int64_t> removed;
        {
            Result r = Exec("SELECT track FROM adec_removed");
            for (int i = 0; i < PQntuples(r.get()); ++i) removed.insert(GetInt(r.get(), i, 0));
        }
        std::vector<int64_t> list(buckets.begin(), buckets.end());
        Result r = Exec("SELECT p.bucket, p.data FROM unnest($1::integer[]) AS q (bucket)"
                        " JOIN adec_postings p ON p.bucket = q.bucket",
                        Params().Text(IntArray(list)));
        std::string filtered;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const uint32_t bucket = static_cast<uint32_t>(GetInt(r.get(), i, 0));
            const uint8_t* data = reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), i, 1));
            const size_t size = static_cast<size_t>(PQgetlength(r.get(), i, 1));
            if (removed.empty()) {
                sink(bucket, data, size);
                continue;
            }
            filtered.clear();
            PostingWriter w(filtered);
            DecodePostings(data, size, [&](int64_t track, uint32_t position, uint32_t low) {
                if (removed.count(track) == 0) w.Add(track, position, low);
            });
            if (!filtered.empty()) sink(bucket, reinterpret_cast<const uint8_t*>(filtered.data()), filtered.size());
        }
    }

    std::vector<TrackRow> GetTracks(const std::vector<int64_t>& ids, bool withCodes) override {
        std::vector<TrackRow> out;
        if (ids.empty()) return out;
        std::string sql = std::string("SELECT ") + kTrackColumns + (withCodes ? ", codes" : "") +
                          " FROM adec_tracks WHERE id = ANY($1::bigint[])";
        Result r = Exec(sql.c_str(), Params().Text(IntArray(ids)));
        out.reserve(static_cast<size_t>(PQntuples(r.get())));
        for (int i = 0; i < PQntuples(r.get()); ++i) out.push_back(TrackFromRow(r.get(), i, withCodes));
        return out;
    }

    void ForEachTrack(bool withCodes, const std::function<void(const TrackRow&)>& visit) override {
        std::string sql = std::string("SELECT ") + kTrackColumns + (withCodes ? ", codes" : "") +
                          " FROM adec_tracks WHERE id > $1 ORDER BY id LIMIT " + std::to_string(kWalkPage);
        int64_t last = 0;
        for (;;) {
            Result r = Exec(sql.c_str(), Params().Int(last));
            const int n = PQntuples(r.get());
            for (int i = 0; i < n; ++i) {
                TrackRow t = TrackFromRow(r.get(), i, withCodes);
                last = t.id;
                visit(t);
            }
            if (n < kWalkPage) break;
        }
    }

    Stats GetStats() override {
        Stats s;
        Result r = Exec(
            "SELECT count(*), coalesce(sum(duration_ms), 0)::bigint, coalesce(sum(postings), 0)::bigint "
            "FROM adec_tracks");
        s.tracks = GetInt(r.get(), 0, 0);
        s.durationMs = GetInt(r.get(), 0, 1);
        s.postings = GetInt(r.get(), 0, 2);
        // Every relation of the store: tables, partitions, their indexes and TOAST.
        Result b = Exec(
            "SELECT coalesce(sum(pg_total_relation_size(c.oid)), 0)::bigint FROM pg_class c "
            "WHERE c.relkind = 'r' AND c.relnamespace = current_schema()::regnamespace "
            "AND (c.relname IN ('adec_meta', 'adec_tracks', 'adec_removed') OR c.relispartition AND EXISTS "
            "(SELECT 1 FROM pg_inherits i WHERE i.inhrelid = c.oid AND i.inhparent = 'adec_postings'::regclass))");
        s.bytes = GetInt(b.get(), 0, 0);
        s.schemaVersion = schemaVersion_;
        s.provenance = provenance_;
        return s;
    }

private:
    struct Bucket {
        std::string data;
        int64_t track = 0;
        uint32_t position = 0;
    };

    void Connect(const std::string& url) {
        // The URL's own settings win over these defaults (libpq applies later keywords last).
        const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
        const char* values[] = {"10", "adec", url.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (conn_ == nullptr) throw StoreError(kErrNoMemory, "out of memory connecting to " + shownUrl_);
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string why = Clean(PQerrorMessage(conn_));
            PQfinish(conn_);
            conn_ = nullptr;
            throw StoreError(kErrOpen, "cannot connect to " + shownUrl_ + ": " + why);
        }
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
        // Short lookups: no JIT compilation and no parallel workers, whose start-up costs more
        // than the statements themselves.
        ExecScript("SET client_min_messages = warning; SET jit = off; SET max_parallel_workers_per_gather = 0");
    }

    // A server or library message, trimmed, without any secret of the URL.
    std::string Clean(const char* message) const {
        std::string m = message != nullptr ? message : "";
        while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
        for (char& c : m)
            if (c == '\n') c = ' ';
        return Scrub(m, secrets_);
    }

    int StatusOf(const PGresult* r) const {
        if (PQstatus(conn_) != CONNECTION_OK) return kErrDatabase;
        const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        if (state == nullptr) return kErrDatabase;
        std::string s = state;
        if (s == "55P03" || s == "40P01" || s == "40001") return kErrBusy;  // lock timeout, deadlock, serialization
        if (s == "25006") return kErrReadOnly;
        if (s == "53100" || s == "53200") return kErrDatabase;  // disk full, out of memory on the server
        return kErrDatabase;
    }

    [[noreturn]] void Fail(const PGresult* r, const std::string& what) {
        throw StoreError(StatusOf(r), what + " on " + shownUrl_ + ": " + Clean(PQerrorMessage(conn_)));
    }

    // Constant statements of this file, several in one round trip (no parameters).
    void ExecScript(const char* sql) {
        Result r(PQexec(conn_, sql));
        ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Fail(r.get(), "a database statement failed");
    }

    Result Exec(const char* sql, const Params& params = Params()) {
        std::vector<const char*> ptrs;
        std::vector<int> lens, fmts;
        params.Fill(ptrs, lens, fmts);
        Result r(PQexecParams(conn_, sql, params.size(), nullptr, ptrs.data(), lens.data(), fmts.data(), 1));
        ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Fail(r.get(), "a database statement failed");
        return r;
    }

    void RequireTransaction() const {
        if (!inTransaction_) throw StoreError(kErrArgument, "a write outside a transaction");
    }

    void OpenSchema() {
        // Creation and the first look are serialised between processes opening the same
        // empty database at once.
        Exec("BEGIN");
        try {
            if (!options_.readOnly) Exec("SELECT pg_advisory_xact_lock(7306092546)");
            Result exists = Exec("SELECT to_regclass('adec_meta') IS NOT NULL, to_regclass('adec_tracks') IS NOT NULL");
            const bool hasMeta = GetInt(exists.get(), 0, 0) != 0;
            const bool hasTracks = GetInt(exists.get(), 0, 1) != 0;
            if (!hasMeta) {
                if (hasTracks)
                    throw StoreError(kErrNotStore, shownUrl_ + " holds tables of the same names that are not a store");
                if (!options_.create) throw StoreError(kErrOpen, "no store in " + shownUrl_);
                CreateSchema();
            }
            ReadMeta();
            Exec("COMMIT");
        } catch (...) {
            Rollback();
            throw;
        }
    }

    void CreateSchema() {
        Exec("CREATE TABLE adec_meta (key text PRIMARY KEY, value text NOT NULL)");
        Exec("CREATE SEQUENCE adec_track_ids");
        Exec(
            "CREATE TABLE adec_tracks ("
            " id bigint PRIMARY KEY, batch bigint NOT NULL, source text NOT NULL, path bytea NOT NULL,"
            " size bigint NOT NULL, mtime_ns bigint NOT NULL, duration_ms integer NOT NULL,"
            " title text NOT NULL, artist text NOT NULL, album text NOT NULL, genre text NOT NULL,"
            " composer text NOT NULL, format_name text NOT NULL, year integer NOT NULL,"
            " track_number integer NOT NULL, codec_type integer NOT NULL, bitrate integer NOT NULL,"
            " bitrate_mode integer NOT NULL, channels integer NOT NULL, sample_rate integer NOT NULL,"
            " bits_per_sample integer NOT NULL, quality_class integer NOT NULL, frames integer NOT NULL,"
            " postings integer NOT NULL, codes bytea NOT NULL, UNIQUE (source, path))");
        Exec("CREATE INDEX adec_tracks_batch ON adec_tracks (batch)");
        Exec("CREATE TABLE adec_removed (track bigint PRIMARY KEY, batch bigint NOT NULL)");
        Exec(
            "CREATE TABLE adec_postings (bucket integer NOT NULL, batch bigint NOT NULL, data bytea NOT NULL,"
            " PRIMARY KEY (bucket, batch)) PARTITION BY HASH (bucket)");
        for (int i = 0; i < kPartitions; ++i) {
            // Constant names and numbers of this file, not outside input.
            std::string sql = "CREATE TABLE adec_postings_" + std::to_string(i) +
                              " PARTITION OF adec_postings FOR VALUES WITH (MODULUS " + std::to_string(kPartitions) +
                              ", REMAINDER " + std::to_string(i) + ")";
            Exec(sql.c_str());
        }
        Exec("CREATE INDEX adec_postings_batch ON adec_postings (batch)");
        const Provenance& p = options_.provenance;
        const std::pair<const char*, std::string> meta[] = {
            {"application", kApplication},
            {"schema_version", std::to_string(kSchemaVersion)},
            {"code_version", std::to_string(p.codeVersion)},
            {"analysis_ms", std::to_string(p.analysisMs)},
            {"window_ms", std::to_string(p.windowMs)},
            {"frame_ms", std::to_string(p.frameMs)},
            {"code_span_ms", std::to_string(p.codeSpanMs)},
            {"bucket_low_bits", std::to_string(p.bucketLowBits)},
            {"partitions", std::to_string(kPartitions)},
        };
        for (const auto& [key, value] : meta)
            Exec("INSERT INTO adec_meta (key, value) VALUES ($1, $2)", Params().Text(key).Text(value));
    }

    void ReadMeta() {
        Result r = Exec("SELECT key, value FROM adec_meta");
        std::unordered_map<std::string, std::string> m;
        for (int i = 0; i < PQntuples(r.get()); ++i) m[GetBytes(r.get(), i, 0)] = GetBytes(r.get(), i, 1);
        auto number = [&](const char* key, int32_t& out) {
            auto it = m.find(key);
            if (it == m.end()) return false;
            try {
                size_t used = 0;
                long long v = std::stoll(it->second, &used);
                if (used != it->second.size() || v < INT32_MIN || v > INT32_MAX) return false;
                out = static_cast<int32_t>(v);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        };
        if (m["application"] != kApplication || !number("schema_version", schemaVersion_))
            throw StoreError(kErrNotStore, shownUrl_ + " is not an adec store");
        if (schemaVersion_ > kSchemaVersion)
            throw StoreError(kErrVersion, shownUrl_ + " has schema version " + std::to_string(schemaVersion_) +
                                              ", newer than this library's " + std::to_string(kSchemaVersion));
        Provenance p;
        if (!number("code_version", p.codeVersion) || !number("analysis_ms", p.analysisMs) ||
            !number("window_ms", p.windowMs) || !number("frame_ms", p.frameMs) ||
            !number("code_span_ms", p.codeSpanMs) || !number("bucket_low_bits", p.bucketLowBits))
            throw StoreError(kErrNotStore, shownUrl_ + " is damaged: its code provenance is missing");
        if (!(p == options_.provenance)) {
            const Provenance& q = options_.provenance;
            throw StoreError(
                kErrVersion,
                shownUrl_ + " holds codes of another definition (code version " + std::to_string(p.codeVersion) +
                    ", parameters " + std::to_string(p.analysisMs) + "," + std::to_string(p.windowMs) + "," +
                    std::to_string(p.frameMs) + "," + std::to_string(p.codeSpanMs) + "; this library codes version " +
                    std::to_string(q.codeVersion) + ", " + std::to_string(q.analysisMs) + "," +
                    std::to_string(q.windowMs) + "," + std::to_string(q.frameMs) + "," + std::to_string(q.codeSpanMs) +
                    "): they are never mixed");
        }
        provenance_ = p;
    }

    // Removes the stored track of (source, path), locking its row; false when none.
    bool RemoveLocked(const std::string& source, const std::string& path) {
        Result r = Exec("SELECT id, batch FROM adec_tracks WHERE source = $1 AND path = $2 FOR UPDATE",
                        Params().Text(source).Bytes(path));
        if (PQntuples(r.get()) == 0) return false;
        const int64_t id = GetInt(r.get(), 0, 0);
        const int64_t batch = GetInt(r.get(), 0, 1);
        // One remover of a batch at a time, so its last track takes the batch's rows along.
        Exec("SELECT pg_advisory_xact_lock(1, hashint8($1::bigint))", Params().Int(batch));
        Exec("DELETE FROM adec_tracks WHERE id = $1", Params().Int(id));
        if (batch == batch_) {
            // A track of this very transaction's batch: its postings are still in memory.
            DropBuffered(id);
        }
        Result left = Exec("SELECT EXISTS (SELECT 1 FROM adec_tracks WHERE batch = $1)", Params().Int(batch));
        if (GetInt(left.get(), 0, 0) != 0 || batch == batch_) {
            if (batch != batch_)
                Exec("INSERT INTO adec_removed (track, batch) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                     Params().Int(id).Int(batch));
        } else {
            Exec("DELETE FROM adec_postings WHERE batch = $1", Params().Int(batch));
            Exec("DELETE FROM adec_removed WHERE batch = $1", Params().Int(batch));
        }
        return true;
    }

    int64_t InsertTrack(const TrackRow& t, int64_t postings) {
        Params p;
        p.Int(batch_).Text(t.source).Bytes(t.path).Int(t.size).Int(t.mtimeNs).Int(t.durationMs);
        p.Text(t.title).Text(t.artist).Text(t.album).Text(t.genre).Text(t.composer).Text(t.formatName);
        for (int32_t v : {t.year, t.trackNumber, t.codecType, t.bitrate, t.bitrateMode, t.channels, t.sampleRate,
                          t.bitsPerSample, t.qualityClass, t.frames})
            p.Int(v);
        p.Int(postings).Bytes(t.codes);
        Result r = Exec(
            "INSERT INTO adec_tracks (id, batch, source, path, size, mtime_ns, duration_ms, title, artist, album,"
            " genre, composer, format_name, year, track_number, codec_type, bitrate, bitrate_mode, channels,"
            " sample_rate, bits_per_sample, quality_class, frames, postings, codes)"
            " SELECT n, CASE WHEN $1::bigint = 0 THEN n ELSE $1::bigint END, $2, $3, $4, $5, $6, $7, $8, $9, $10,"
            " $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24"
            " FROM nextval('adec_track_ids') AS n ON CONFLICT (source, path) DO NOTHING RETURNING id",
            p);
        return PQntuples(r.get()) == 0 ? 0 : GetInt(r.get(), 0, 0);
    }

    void AddPostings(int64_t id, const std::vector<CodePosting>& postings) {
        // Within a bucket the entries go in (track, position) order: sort this track's by
        // (bucket, position, low bits).
        std::vector<std::pair<uint64_t, uint32_t>> order;
        order.reserve(postings.size());
        for (const CodePosting& c : postings) {
            const uint32_t low = c.key & ((1u << kBucketLowBits) - 1);
            order.emplace_back((static_cast<uint64_t>(BucketOf(c.key)) << 32) | c.position, low);
        }
        std::sort(order.begin(), order.end());
        for (const auto& [bucketPos, low] : order) {
            Bucket& b = buckets_[static_cast<uint32_t>(bucketPos >> 32)];
            const uint32_t position = static_cast<uint32_t>(bucketPos);
            const uint32_t base = b.track == id ? b.position : 0;
            PutVarint(b.data, static_cast<uint64_t>(id - b.track));
            PutVarint(b.data, (static_cast<uint64_t>(position - base) << kBucketLowBits) | low);
            b.track = id;
            b.position = position;
        }
    }

    // Takes a track of the open batch out of the buffered postings.
    void DropBuffered(int64_t id) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            Bucket& b = it->second;
            std::string kept;
            Bucket fresh;
            PostingWriter w(fresh.data);
            DecodePostings(reinterpret_cast<const uint8_t*>(b.data.data()), b.data.size(),
                           [&](int64_t track, uint32_t position, uint32_t low) {
                               if (track == id) return;
                               w.Add(track, position, low);
                               fresh.track = track;
                               fresh.position = position;
                           });
            if (fresh.data.empty()) {
                it = buckets_.erase(it);
            } else {
                b = std::move(fresh);
                ++it;
            }
        }
    }

    // Writes the open batch's postings, one row per bucket, with COPY in binary.
    void FlushPostings() {
        if (!buckets_.empty() && batch_ != 0) CopyRows(batch_, buckets_);
        buckets_.clear();
    }

    void CopyRows(int64_t batch, const std::unordered_map<uint32_t, Bucket>& rows) {
        std::vector<uint32_t> keys;
        keys.reserve(rows.size());
        for (const auto& kv : rows) keys.push_back(kv.first);
        std::sort(keys.begin(), keys.end());
        Result start(PQexec(conn_, "COPY adec_postings (bucket, batch, data) FROM STDIN (FORMAT binary)"));
        if (PQresultStatus(start.get()) != PGRES_COPY_IN) Fail(start.get(), "writing the index failed");
        std::string buf;
        buf.append("PGCOPY\n\377\r\n\0", 11);
        PutBE32(buf, 0);
        PutBE32(buf, 0);
        auto send = [&]() {
            if (PQputCopyData(conn_, buf.data(), static_cast<int>(buf.size())) != 1)
                Fail(nullptr, "writing the index failed");
            buf.clear();
        };
        for (uint32_t key : keys) {
            const std::string& data = rows.at(key).data;
            PutBE16(buf, 3);
            PutBE32(buf, 4);
            PutBE32(buf, key);
            PutBE32(buf, 8);
            PutBE64(buf, static_cast<uint64_t>(batch));
            PutBE32(buf, static_cast<uint32_t>(data.size()));
            buf.append(data);
            if (buf.size() > (1u << 20)) send();
        }
        PutBE16(buf, 0xFFFF);
        send();
        if (PQputCopyEnd(conn_, nullptr) != 1) Fail(nullptr, "writing the index failed");
        Result end(PQgetResult(conn_));
        if (PQresultStatus(end.get()) != PGRES_COMMAND_OK) {
            while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
            Fail(end.get(), "writing the index failed");
        }
        while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    }

    // Merges small batches into one, so that a store built by single-file adds ends up with
    // rows of many tracks each, as a bulk load writes them: batches under kSmallBatch tracks
    // once there are kMergeCount of them, then batches under kLargeBatch once there are
    // kMergeCount of those, each merge at most kLargeBatch tracks. One process merges at a
    // time (the others skip); track rows are locked before batches, as a remover does.
    // Returns true when it merged.
    bool Compact() {
        constexpr int64_t kSmallBatch = 64, kLargeBatch = 1024;
        constexpr size_t kMergeCount = 8;
        Exec("BEGIN");
        try {
            Result lock = Exec("SELECT pg_try_advisory_xact_lock(3, 0)");
            if (GetInt(lock.get(), 0, 0) == 0) {
                Exec("ROLLBACK");
                return false;
            }
            Result counts = Exec("SELECT batch, count(*) FROM adec_tracks GROUP BY batch HAVING count(*) < $1 ORDER BY batch",
                                 Params().Int(kLargeBatch));
            std::vector<int64_t> chosen;
            for (int64_t limit : {kSmallBatch, kLargeBatch}) {
                std::vector<int64_t> tier;
                int64_t tracks = 0;
                for (int i = 0; i < PQntuples(counts.get()); ++i) {
                    const int64_t n = GetInt(counts.get(), i, 1);
                    if (n >= limit || tracks + n > kLargeBatch) continue;
                    tier.push_back(GetInt(counts.get(), i, 0));
                    tracks += n;
                }
                if (tier.size() >= kMergeCount) {
                    chosen = std::move(tier);
                    break;
                }
            }
            if (chosen.empty()) {
                Exec("ROLLBACK");
                return false;
            }
            const std::string set = IntArray(chosen);
            Exec("SELECT id FROM adec_tracks WHERE batch = ANY($1::bigint[]) ORDER BY id FOR UPDATE", Params().Text(set));
            Exec("SELECT pg_advisory_xact_lock(1, hashint8(b)) FROM unnest($1::bigint[]) AS b ORDER BY b",
                 Params().Text(set));
            std::unordered_set<int64_t> removed;
            {
                Result r = Exec("SELECT track FROM adec_removed WHERE batch = ANY($1::bigint[])", Params().Text(set));
                for (int i = 0; i < PQntuples(r.get()); ++i) removed.insert(GetInt(r.get(), i, 0));
            }
            std::unordered_map<uint32_t, Bucket> merged;
            {
                Result r = Exec("SELECT bucket, data FROM adec_postings WHERE batch = ANY($1::bigint[]) ORDER BY bucket",
                                Params().Text(set));
                struct Entry {
                    int64_t track;
                    uint32_t position, low;
                    bool operator<(const Entry& o) const {
                        return track != o.track ? track < o.track : position != o.position ? position < o.position : low < o.low;
                    }
                };
                std::vector<Entry> entries;
                const int n = PQntuples(r.get());
                for (int i = 0; i < n;) {
                    const uint32_t bucket = static_cast<uint32_t>(GetInt(r.get(), i, 0));
                    entries.clear();
                    for (; i < n && static_cast<uint32_t>(GetInt(r.get(), i, 0)) == bucket; ++i) {
                        const uint8_t* data = reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), i, 1));
                        const size_t size = static_cast<size_t>(PQgetlength(r.get(), i, 1));
                        if (!DecodePostings(data, size, [&](int64_t track, uint32_t position, uint32_t low) {
                                if (removed.count(track) == 0) entries.push_back({track, position, low});
                            }))
                            throw StoreError(kErrNotStore, shownUrl_ + " is damaged: an index row does not decode");
                    }
                    if (entries.empty()) continue;
                    std::sort(entries.begin(), entries.end());
                    Bucket& b = merged[bucket];
                    PostingWriter w(b.data);
                    for (const Entry& e : entries) w.Add(e.track, e.position, e.low);
                }
            }
            const int64_t target = chosen.front();
            Exec("DELETE FROM adec_postings WHERE batch = ANY($1::bigint[])", Params().Text(set));
            if (!merged.empty()) CopyRows(target, merged);
            Exec("UPDATE adec_tracks SET batch = $1 WHERE batch = ANY($2::bigint[])", Params().Int(target).Text(set));
            Exec("DELETE FROM adec_removed WHERE batch = ANY($1::bigint[])", Params().Text(set));
            Exec("COMMIT");
            return true;
        } catch (...) {
            Rollback();
            throw;
        }
    }

    PGconn* conn_ = nullptr;
    std::string shownUrl_;
    std::vector<std::string> secrets_;
    OpenOptions options_;
    Provenance provenance_;
    int32_t schemaVersion_ = 0;
    bool inTransaction_ = false;
    int64_t batch_ = 0;
    int64_t commits_ = 0;
    std::unordered_map<uint32_t, Bucket> buckets_;
};

void CopyMessage(const std::string& m, char* err, size_t errlen) {
    if (err == nullptr || errlen == 0) return;
    const size_t n = std::min(m.size(), errlen - 1);
    std::memcpy(err, m.data(), n);
    err[n] = '\0';
}

}  // namespace

}  // namespace adec::store::pg

extern "C" __attribute__((visibility("default"))) adec::store::Backend* adec_store_pg_open(
    const char* url, const adec::store::OpenOptions* options, int* status, char* err, size_t errlen) {
    using namespace adec::store;
    int st = kOk;
    std::string message;
    Backend* backend = nullptr;
    if (url == nullptr || options == nullptr) {
        st = kErrArgument;
        message = "no location given";
    } else {
        try {
            backend = new pg::PgBackend(url, *options);
        } catch (const StoreError& e) {
            st = e.status();
            message = e.what();
        } catch (const std::bad_alloc&) {
            st = kErrNoMemory;
            message = "out of memory";
        } catch (const std::exception& e) {
            st = kErrDatabase;
            message = pg::Scrub(e.what(), pg::UrlSecrets(url));
        }
    }
    if (status != nullptr) *status = st;
    pg::CopyMessage(message, err, errlen);
    return backend;
}
