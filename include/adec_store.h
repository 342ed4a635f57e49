/* adec_store: a store of whole-track content codes, and matching against it.
 *
 * The public header of libadecstore.so (link with -ladecstore -ladec). A store is an SQLite
 * file (any location that is not a URL; always a plain file name, never an SQLite URI) or a
 * PostgreSQL database (a location starting with postgresql:// or postgres://; the PostgreSQL
 * module is loaded only then). Passwords never belong in the URL: libpq's PGPASSFILE, ~/.pgpass,
 * PGSERVICE and the environment supply them; URLs in messages are shown with the password removed.
 *
 * Every function returns an ADEC_STORE_ result (0 success); no C++ exception crosses this
 * interface. Results handed out are released with the matching adec_store_free_ function.
 *
 * Threads: a handle is used by one thread at a time (calls on one handle from two threads
 * need the caller's lock). Separate handles may be used on separate threads and in separate
 * processes at once: on SQLite (WAL mode) any number of readers run beside one writer, and a
 * second writer waits up to the busy timeout (then ADEC_STORE_BUSY); on PostgreSQL several
 * writers add at once.
 */
#ifndef ADEC_STORE_H
#define ADEC_STORE_H

#include <stddef.h>
#include <stdint.h>

#include "adec.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADEC_STORE_API __attribute__((visibility("default")))

/* Results. */
enum {
    ADEC_STORE_OK = 0,
    ADEC_STORE_ARGUMENT = 1,  /* a caller error: null pointer, unknown flag, odd list length */
    ADEC_STORE_OPEN = 2,      /* the store cannot be opened or created */
    ADEC_STORE_NOT_STORE = 3, /* the file or database is not a store, or it is damaged */
    ADEC_STORE_VERSION = 4,   /* a newer schema, or codes of another definition: left untouched */
    ADEC_STORE_AUDIO = 5,     /* the audio file cannot be opened, read or decoded */
    ADEC_STORE_NO_CODES = 6,  /* the audio or the lists give no codes (shorter than 15 s, silent) */
    ADEC_STORE_DATABASE = 7,  /* the database failed (I/O error, disk full, lost connection) */
    ADEC_STORE_NO_MEMORY = 8,
    ADEC_STORE_BACKEND = 9,   /* no backend for this location (the PostgreSQL module is missing) */
    ADEC_STORE_BUSY = 10,     /* another writer held the store past the busy timeout */
    ADEC_STORE_READ_ONLY = 11 /* a write through a handle opened with ADEC_STORE_OPEN_READ_ONLY */
};

/* Flags of adec_store_open. */
enum {
    ADEC_STORE_OPEN_CREATE = 0x1,   /* create the store when it does not exist */
    ADEC_STORE_OPEN_READ_ONLY = 0x2 /* open for queries, stats and duplicates only */
};

/* Outcomes of an add. */
enum {
    ADEC_STORE_ADDED = 1,    /* a new track */
    ADEC_STORE_REPLACED = 2, /* the path was stored with another size or mtime: its codes replaced */
    ADEC_STORE_SKIPPED = 3   /* stored unchanged (same path, size and mtime): nothing written */
};

/* Kinds of duplicate group. */
enum {
    ADEC_STORE_DUPLICATE = 1, /* every member holds the same recording over most of its length */
    ADEC_STORE_PARTIAL = 2    /* one member holds the other (an excerpt, a longer edit) */
};

typedef struct adec_store adec_store;

/* A stored track. `path` holds `path_len` bytes (not necessarily UTF-8) followed by a NUL;
 * `meta` holds the tags and format of the record as they were when the track was added
 * (its FilePath and FileName are empty: the path is `path`). */
typedef struct adec_store_track {
    int64_t id;
    const char* source; /* "" when the track was added without one */
    const char* path;
    size_t path_len;
    int64_t size;
    int64_t mtime_ns;
    int32_t duration_ms;
    TMetaData meta;
} adec_store_track;

/* One match of a query. `offset_ms` is where the query starts inside the stored track
 * (negative when it starts before it). `score` is the number of the query's codes that agree
 * with the track at that offset, each list weighed by how robust it is across encodings (see
 * the README); `agreeing` counts the agreeing codes of both lists unweighed. */
typedef struct adec_store_match {
    adec_store_track track;
    int32_t score;
    int32_t agreeing;
    int32_t offset_ms;
} adec_store_match;

/* The ranked matches of one query, best first; count 0 means no match cleared the
 * threshold. query_codes is the number of codes the query had in each list. */
typedef struct adec_store_matches {
    size_t count;
    adec_store_match* items;
    int32_t query_envelope_codes;
    int32_t query_feature_codes;
    int32_t threshold;
} adec_store_matches;

/* A member of a duplicate group. coverage_permille: how much of this member's length matched
 * the group's other member(s); offset_ms: where this member starts inside the group's first
 * member. */
typedef struct adec_store_dup_member {
    adec_store_track track;
    int32_t keeper; /* 1 for the suggested keeper: highest quality class, then bit rate */
    int32_t coverage_permille;
    int32_t offset_ms;
} adec_store_dup_member;

typedef struct adec_store_dup_group {
    int32_t kind; /* ADEC_STORE_DUPLICATE or ADEC_STORE_PARTIAL */
    size_t count;
    adec_store_dup_member* members;
} adec_store_dup_group;

typedef struct adec_store_dups {
    size_t count;
    adec_store_dup_group* groups;
} adec_store_dups;

typedef struct adec_store_stats {
    int64_t tracks;
    int64_t duration_ms;
    int64_t codes;      /* codes held in the inverted index */
    int64_t bytes;      /* size on disk */
    int32_t schema_version;
    int32_t code_version;
    TIndexParams params; /* the indexer parameters the store's codes were made with */
} adec_store_stats;

/* What adec_store_add_codes stores beside the codes. path holds path_len bytes. */
typedef struct adec_store_track_in {
    const char* source; /* NULL or "" for none */
    const char* path;
    size_t path_len;
    int64_t size;
    int64_t mtime_ns;
    int32_t duration_ms;
    const TMetaData* meta; /* tags and format; NULL for none. Its FilePath is not used. */
} adec_store_track_in;

/* Opens (with ADEC_STORE_OPEN_CREATE: creates) the store at `location`. On failure *out is
 * NULL and, when err is not NULL, err holds a message of at most errlen - 1 bytes. A file
 * that is not a store, or is damaged, or of a newer schema, is never written. */
ADEC_STORE_API int adec_store_open(const char* location, int flags, adec_store** out, char* err, size_t errlen);
ADEC_STORE_API void adec_store_close(adec_store* store);
/* The message of the last failed call on this handle ("" after a success). Valid until the next call. */
ADEC_STORE_API const char* adec_store_errmsg(const adec_store* store);
/* The code-definition version this library writes (stores of another are refused). */
ADEC_STORE_API int32_t adec_store_code_version(void);

/* Codes the whole file at `path` (ProcessFileCodes) and stores it, unless it is stored
 * unchanged (same source, path, size and mtime). One transaction: a crash leaves the file
 * whole or absent. `outcome` (may be NULL) receives an ADEC_STORE_ADDED/REPLACED/SKIPPED. */
ADEC_STORE_API int adec_store_add_file(adec_store* store, const char* source, const char* path, int* outcome);
/* Stores precomputed whole-track code lists (pairs of code and position, as ProcessFileCodes
 * gives them). Replaces a stored track of the same source and path; never skips. */
ADEC_STORE_API int adec_store_add_codes(adec_store* store, const adec_store_track_in* track,
                                        const TCodeList* envelopeCodes, const TCodeList* featureCodes, int* outcome);
/* 1 in *current when (source, path) is stored with this size and mtime, else 0. */
ADEC_STORE_API int adec_store_is_current(adec_store* store, const char* source, const char* path, size_t path_len,
                                         int64_t size, int64_t mtime_ns, int* current);
/* Groups the adds between begin and commit into one transaction (bulk loads); without them each
 * add is its own transaction. adec_store_rollback drops the adds since begin. */
ADEC_STORE_API int adec_store_begin(adec_store* store);
ADEC_STORE_API int adec_store_commit(adec_store* store);
ADEC_STORE_API int adec_store_rollback(adec_store* store);

/* Removes the track of (source, path); *removed (may be NULL) is 1 when one was stored. */
ADEC_STORE_API int adec_store_remove(adec_store* store, const char* source, const char* path, size_t path_len,
                                     int* removed);

/* Matches the file at `path` (its whole length is coded) or the given lists. A query that
 * yields no codes is ADEC_STORE_NO_CODES; a query that ran gives ADEC_STORE_OK with zero or
 * more matches. Release with adec_store_free_matches. */
ADEC_STORE_API int adec_store_query_file(adec_store* store, const char* path, adec_store_matches** out);
ADEC_STORE_API int adec_store_query_codes(adec_store* store, const TCodeList* envelopeCodes,
                                          const TCodeList* featureCodes, adec_store_matches** out);
ADEC_STORE_API void adec_store_free_matches(adec_store_matches* matches);

/* Groups of stored tracks that hold the same recording. Release with adec_store_free_dups. */
ADEC_STORE_API int adec_store_find_dups(adec_store* store, adec_store_dups** out);
ADEC_STORE_API void adec_store_free_dups(adec_store_dups* dups);

ADEC_STORE_API int adec_store_get_stats(adec_store* store, adec_store_stats* out);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ADEC_STORE_H */
