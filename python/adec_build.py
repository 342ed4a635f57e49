"""Builds adec._adec, the CFFI (API mode) extension over an installed libadec.

The library is found through pkg-config: set ADEC_PREFIX to the prefix that `cmake --install
BUILD --prefix PREFIX` filled (its lib/pkgconfig is then searched first), or PKG_CONFIG_PATH
yourself; with neither, the system's adec.pc is used. The extension is linked with an rpath to
that prefix's lib/ folder, so no LD_LIBRARY_PATH is needed at run time.
"""
import os
import shlex
import subprocess

from cffi import FFI


def _pkg_config(*args: str) -> str:
    env = dict(os.environ)
    prefix = os.environ.get("ADEC_PREFIX")
    if prefix:
        pc = os.path.join(os.path.abspath(prefix), "lib", "pkgconfig")
        env["PKG_CONFIG_PATH"] = pc + os.pathsep + env.get("PKG_CONFIG_PATH", "")
    try:
        return subprocess.run(["pkg-config", *args, "adec"], env=env, check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError) as e:
        raise SystemExit("adec: pkg-config cannot find the installed libadec (adec.pc); set ADEC_PREFIX to the "
                         f"prefix of `cmake --install BUILD --prefix PREFIX`: {e}") from e


CDEF = r"""
typedef uint16_t adec_char16;

#define ADEC_CODEC_UNKNOWN ...
#define ADEC_CODEC_MPEG1 ...
#define ADEC_CODEC_MPEG2 ...
#define ADEC_CODEC_MPEG25 ...
#define ADEC_CODEC_OGG ...
#define ADEC_CODEC_AAC ...

#define ADEC_FIELD_TITLE ...
#define ADEC_FIELD_ARTIST ...
#define ADEC_FIELD_ALBUM ...
#define ADEC_FIELD_GENRE ...
#define ADEC_FIELD_YEAR ...
#define ADEC_FIELD_COMPOSER ...
#define ADEC_FIELD_TRACK ...

typedef struct TMetaData {
    char FilePath[256];
    char FileName[256];
    char Title[128];
    char Artist[128];
    char Album[128];
    char Genre[64];
    int32_t Year;
    char Composer[128];
    uint8_t Track;
    int32_t Duration;
    int32_t FileSize;
    char FormatName[64];
    uint8_t CodecType;
    int32_t Bitrate;
    uint8_t BitrateMode;
    uint8_t Channels;
    int32_t SampleRate;
    int32_t BitsPerSample;
    int8_t QualityClass;
    ...;
} TMetaData;

typedef struct TMetaDataW {
    adec_char16 FilePath[544];
    adec_char16 Title[256];
    adec_char16 Artist[256];
    adec_char16 Album[256];
    adec_char16 Genre[128];
    int16_t Year;
    adec_char16 Composer[256];
    uint8_t Track;
    ...;
} TMetaDataW;

#define ADEC_OK ...
#define ADEC_E_OPEN ...
#define ADEC_E_WRITE ...
#define ADEC_E_FORMAT ...
#define ADEC_E_DAMAGED ...
#define ADEC_E_NO_MEMORY ...
#define ADEC_E_ARGUMENT ...
#define ADEC_E_SAME_FILE ...
#define ADEC_DECODE_MONO ...
#define ADEC_META_DURATION_ESTIMATED ...
#define ADEC_DIAGNOSTICS_STDERR ...
#define ADEC_DIAGNOSTICS_SILENT ...
#define ADEC_DIAGNOSTICS_CALLBACK ...

typedef struct TMetaDataExt { uint32_t StructSize; int32_t SourceBitsPerSample; uint32_t Flags; ...; } TMetaDataExt;
typedef struct TPcmBlock { int16_t* Samples; int64_t FrameCount; int32_t SampleRate; int32_t Channels; ...; } TPcmBlock;
typedef void (*AdecDiagnosticFn)(void* context, const char* path, int code, const char* message);

typedef struct TSampleBlock { int32_t Count; int16_t* Samples; ...; } TSampleBlock;
typedef struct TWlfCounts {
    int32_t Decimation; int32_t RateLimit; int32_t MinimaCount; int32_t MaximaCount; ...;
} TWlfCounts;
typedef struct TIndexParams {
    int32_t AnalysisMs; int32_t WindowMs; int32_t FrameMs; int32_t CodeSpanMs; ...;
} TIndexParams;
typedef struct TFrameValues { int32_t Count; int32_t* Band2Values; int32_t* Band1Values; ...; } TFrameValues;
typedef struct TCodeList { int32_t Count; int32_t* Items; ...; } TCodeList;

int ProcessFileWLF(TMetaData* meta, TSampleBlock* samples, TWlfCounts* counts);
int UpdateFileEx(const TMetaDataW* meta, uint32_t fields);
int ProcessFileA(TMetaData* meta, TFrameValues* values, TCodeList* envelopeCodes, TCodeList* featureCodes,
                 const TIndexParams* params);
int AdecSetDiagnostics(int mode, AdecDiagnosticFn callback, void* context);
int AdecReadMetaData(const char* path, TMetaData* meta, TMetaDataExt* ext, int* sysErrno);
int AdecDecode(const char* path, uint32_t flags, int32_t firstSecond, int32_t seconds, TMetaData* meta,
               TPcmBlock* pcm, int* sysErrno);
int UpdateFileExA(const TMetaData* meta, uint32_t fields, int* sysErrno);
void FreeBuffer(void* buffer);
const char* AdecVersion(void);

const char* adec_py_built_for(void);
extern "Python" void adec_py_diagnostic(void* context, const char* path, int code, const char* message);
"""

built_for = _pkg_config("--modversion")
libdir = os.path.realpath(_pkg_config("--variable=libdir"))
cflags = shlex.split(_pkg_config("--cflags"))
libs = shlex.split(_pkg_config("--libs"))

ffibuilder = FFI()
ffibuilder.cdef(CDEF)
ffibuilder.set_source(
    "adec._adec",
    '#include <adec.h>\n'
    f'static const char* adec_py_built_for(void) {{ return "{built_for}"; }}\n',
    extra_compile_args=cflags + ["-Wall"],
    extra_link_args=libs + [f"-Wl,-rpath,{libdir}"],
)

if __name__ == "__main__":
    ffibuilder.compile(verbose=True)
