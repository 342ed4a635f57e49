"""Builds adec._store, the CFFI (API mode) extension over an installed libadecstore.

Found like libadec (adec_build.py: ADEC_PREFIX or PKG_CONFIG_PATH). A separate extension, so
that `import adec` loads neither the store library nor SQLite; setup.py leaves it out when
the store library is not installed, and adec.Store then says so.
"""
import os
import shlex
import subprocess

from cffi import FFI

#: the store library's pkg-config name
PC_NAMES = ("adecstore",)


def _env():
    env = dict(os.environ)
    prefix = os.environ.get("ADEC_PREFIX")
    if prefix:
        pc = os.path.join(os.path.abspath(prefix), "lib", "pkgconfig")
        env["PKG_CONFIG_PATH"] = pc + os.pathsep + env.get("PKG_CONFIG_PATH", "")
    return env


def store_package():
    """The pkg-config name of the installed store library, or None."""
    for name in PC_NAMES:
        try:
            if subprocess.run(["pkg-config", "--exists", name], env=_env()).returncode == 0:
                return name
        except OSError:
            return None
    return None


def _pkg_config(name, *args):
    return subprocess.run(["pkg-config", *args, name], env=_env(), check=True, capture_output=True,
                          text=True).stdout.strip()


CDEF = r"""
typedef struct TMetaData { char FilePath[256]; int32_t Duration; ...; } TMetaData;
typedef struct TIndexParams {
    int32_t AnalysisMs; int32_t WindowMs; int32_t FrameMs; int32_t CodeSpanMs; ...;
} TIndexParams;
typedef struct TCodeList { int32_t Count; int32_t* Items; ...; } TCodeList;
int ProcessFileCodes(TMetaData* meta, TCodeList* envelopeCodes, TCodeList* featureCodes,
                     const TIndexParams* params, int32_t* frames);
void FreeBuffer(void* buffer);

#define ADEC_STORE_OK ...
#define ADEC_STORE_ARGUMENT ...
#define ADEC_STORE_OPEN ...
#define ADEC_STORE_NOT_STORE ...
#define ADEC_STORE_VERSION ...
#define ADEC_STORE_AUDIO ...
#define ADEC_STORE_NO_CODES ...
#define ADEC_STORE_DATABASE ...
#define ADEC_STORE_NO_MEMORY ...
#define ADEC_STORE_BACKEND ...
#define ADEC_STORE_BUSY ...
#define ADEC_STORE_READ_ONLY ...
#define ADEC_STORE_OPEN_CREATE ...
#define ADEC_STORE_OPEN_READ_ONLY ...
#define ADEC_STORE_ADDED ...
#define ADEC_STORE_REPLACED ...
#define ADEC_STORE_SKIPPED ...
#define ADEC_STORE_DUPLICATE ...
#define ADEC_STORE_PARTIAL ...

typedef struct adec_store adec_store;
typedef struct adec_store_track {
    int64_t id; const char* source; const char* path; size_t path_len; int64_t size; int64_t mtime_ns;
    int32_t duration_ms; TMetaData meta; ...;
} adec_store_track;
typedef struct adec_store_match {
    adec_store_track track; int32_t score; int32_t agreeing; int32_t offset_ms; ...;
} adec_store_match;
typedef struct adec_store_matches {
    size_t count; adec_store_match* items; int32_t query_envelope_codes; int32_t query_feature_codes;
    int32_t threshold; ...;
} adec_store_matches;
typedef struct adec_store_dup_member {
    adec_store_track track; int32_t keeper; int32_t coverage_permille; int32_t offset_ms; ...;
} adec_store_dup_member;
typedef struct adec_store_dup_group { int32_t kind; size_t count; adec_store_dup_member* members; ...; } adec_store_dup_group;
typedef struct adec_store_dups { size_t count; adec_store_dup_group* groups; ...; } adec_store_dups;
typedef struct adec_store_stats {
    int64_t tracks; int64_t duration_ms; int64_t codes; int64_t bytes; int32_t schema_version;
    int32_t code_version; TIndexParams params; ...;
} adec_store_stats;
typedef struct adec_store_track_in {
    const char* source; const char* path; size_t path_len; int64_t size; int64_t mtime_ns; int32_t duration_ms;
    const TMetaData* meta; ...;
} adec_store_track_in;

int adec_store_open(const char* location, int flags, adec_store** out, char* err, size_t errlen);
void adec_store_close(adec_store* store);
const char* adec_store_errmsg(const adec_store* store);
int32_t adec_store_code_version(void);
int adec_store_add_file(adec_store* store, const char* source, const char* path, int* outcome);
int adec_store_add_codes(adec_store* store, const adec_store_track_in* track, const TCodeList* envelopeCodes,
                         const TCodeList* featureCodes, int* outcome);
int adec_store_is_current(adec_store* store, const char* source, const char* path, size_t path_len, int64_t size,
                          int64_t mtime_ns, int* current);
int adec_store_begin(adec_store* store);
int adec_store_commit(adec_store* store);
int adec_store_rollback(adec_store* store);
int adec_store_remove(adec_store* store, const char* source, const char* path, size_t path_len, int* removed);
int adec_store_query_file(adec_store* store, const char* path, adec_store_matches** out);
int adec_store_query_codes(adec_store* store, const TCodeList* envelopeCodes, const TCodeList* featureCodes,
                           adec_store_matches** out);
void adec_store_free_matches(adec_store_matches* matches);
int adec_store_find_dups(adec_store* store, adec_store_dups** out);
void adec_store_free_dups(adec_store_dups* dups);
int adec_store_get_stats(adec_store* store, adec_store_stats* out);
"""

ffibuilder = None
_name = store_package()
if _name is not None:
    libdir = os.path.realpath(_pkg_config(_name, "--variable=libdir"))
    cflags = shlex.split(_pkg_config(_name, "--cflags"))
    libs = shlex.split(_pkg_config(_name, "--libs"))
    ffibuilder = FFI()
    ffibuilder.cdef(CDEF)
    ffibuilder.set_source(
        "adec._store",
        "#include <adec_store.h>\n",
        extra_compile_args=cflags + ["-Wall"],
        extra_link_args=libs + ["-ladec", f"-Wl,-rpath,{libdir}"],
    )

if __name__ == "__main__" and ffibuilder is not None:
    ffibuilder.compile(verbose=True)
