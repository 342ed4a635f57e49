/* adec: reads, decodes, tags and indexes MP3, AAC/MP4 and Ogg Vorbis files.
 *
 * The one public header of libadec.so. The pointer-free records below have
 * fixed byte layouts on every target; the records holding pointers keep their
 * field order with native pointer width. Narrow text is UTF-8, wide text UTF-16.
 */
#ifndef ADEC_H
#define ADEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
typedef char16_t adec_char16;
#else
typedef uint_least16_t adec_char16;
#endif

#define ADEC_API __attribute__((visibility("default")))

/* CodecType values */
enum {
    ADEC_CODEC_UNKNOWN = 0,
    ADEC_CODEC_MPEG1 = 1,
    ADEC_CODEC_MPEG2 = 2,
    ADEC_CODEC_MPEG25 = 3,
    ADEC_CODEC_OGG = 5,
    ADEC_CODEC_AAC = 6
};

/* BitrateMode values */
enum {
    ADEC_BITRATE_UNKNOWN = 0,
    ADEC_BITRATE_CONSTANT = 1,
    ADEC_BITRATE_VARIABLE_OGG = 2,
    ADEC_BITRATE_VARIABLE = 3
};

/* Tag fields of the records, as a bit mask: which fields UpdateFileEx writes. */
enum {
    ADEC_FIELD_TITLE = 0x01,
    ADEC_FIELD_ARTIST = 0x02,
    ADEC_FIELD_ALBUM = 0x04,
    ADEC_FIELD_GENRE = 0x08,
    ADEC_FIELD_YEAR = 0x10,
    ADEC_FIELD_COMPOSER = 0x20,
    ADEC_FIELD_TRACK = 0x40,
    ADEC_FIELD_ALL = 0x7F
};

/* Metadata record, narrow (UTF-8) text. 1356 bytes. */
typedef struct TMetaData {
    uint8_t Reserved0[4];
    char FilePath[256];
    char FileName[256];
    uint8_t Reserved1[64];
    char Title[128];
    char Artist[128];
    char Album[128];
    char Genre[64];
    int32_t Year;
    char Composer[128];
    uint8_t Track;
    uint8_t Padding0[3];
    int32_t Duration;
    int32_t FileSize;
    char FormatName[64];
    uint8_t CodecType;
    uint8_t Padding1[3];
    int32_t Bitrate;
    uint8_t BitrateMode;
    uint8_t Channels;
    uint8_t Padding2[2];
    int32_t SampleRate;
    int32_t BitsPerSample;
    int8_t QualityClass;
    uint8_t Reserved2[99];
} TMetaData;

/* Metadata record, wide (UTF-16) text. 3552 bytes. */
typedef struct TMetaDataW {
    adec_char16 FilePath[544];
    adec_char16 Title[256];
    adec_char16 Artist[256];
    adec_char16 Album[256];
    adec_char16 Genre[128];
    int16_t Year;
    adec_char16 Composer[256];
    uint8_t Track;
    uint8_t Padding0;
    int32_t Duration;
    int32_t FileSize;
    adec_char16 FormatName[64];
    uint8_t CodecType;
    uint8_t Padding1;
    int16_t Bitrate;
    uint8_t BitrateMode;
    uint8_t Channels;
    uint8_t Padding2[2];
    int32_t SampleRate;
    int32_t BitsPerSample;
    int8_t QualityClass;
    uint8_t Padding3[3];
} TMetaDataW;

/* Decoded PCM: 16-bit signed little-endian. Who releases it depends on who made it:
 * the block ProcessFile fills is the caller's own record, so only its Data is released,
 * with FreeBuffer (never FreeDataBlock); a block CAdec::DecodeToMemory(_partly) returns
 * is released whole with FreeDataBlock. */
typedef struct tDataBlock {
    int32_t Length;
    uint8_t* Data;
} tDataBlock;

/* Samples handed out by ProcessFileWLF. Release Samples with FreeBuffer. */
typedef struct TSampleBlock {
    int32_t Count;
    int16_t* Samples;
} TSampleBlock;

/* Counters of ProcessFileWLF. */
typedef struct TWlfCounts {
    int32_t Decimation;  /* out: 1, or 2 when every second sample was kept */
    int32_t RateLimit;   /* in: sample rate above which every second sample is dropped */
    int32_t MinimaCount; /* out */
    int32_t MaximaCount; /* out */
} TWlfCounts;

/* Indexer parameters (typical values 45000, 3000, 100, 15000). */
typedef struct TIndexParams {
    int32_t AnalysisMs;
    int32_t WindowMs;
    int32_t FrameMs;
    int32_t CodeSpanMs;
} TIndexParams;

/* Per-frame feature values of both bands. Release both arrays with FreeBuffer. */
typedef struct TFrameValues {
    int32_t Count;
    int32_t* Band2Values;
    int32_t* Band1Values;
} TFrameValues;

/* (code, position) pairs. Release Items with FreeBuffer. */
typedef struct TCodeList {
    int32_t Count; /* number of integers in Items: twice the pair count */
    int32_t* Items;
} TCodeList;

/* PCM format in the layout of a WAVE format header. 18 bytes, packed. */
typedef struct __attribute__((packed)) TPcmFormat {
    uint16_t FormatTag;
    uint16_t Channels;
    uint32_t SamplesPerSec;
    uint32_t AvgBytesPerSec;
    uint16_t BlockAlign;
    uint16_t BitsPerSample;
    uint16_t ExtraSize;
} TPcmFormat;

/* Results of the exports from AdecReadMetaData on (and of UpdateFileExA). The values 0, 1
 * and 2 mean what UpdateFile's results mean. A result a caller does not know means failure. */
enum {
    ADEC_OK = 0,
    ADEC_E_OPEN = 1,      /* the input cannot be opened (missing, no permission, a dangling link), or
                             is a folder (EISDIR) or a pipe or device (ESPIPE); *sysErrno holds the
                             system's error number */
    ADEC_E_WRITE = 2,     /* an output (WAV file, the file's new tags) could not be written; the
                             output is left as it was; *sysErrno holds the system's reason when it gave
                             one (EMLINK: the file has other hard links and the tags need more room) */
    ADEC_E_FORMAT = 3,    /* the input is not in a format the library reads */
    ADEC_E_DAMAGED = 4,   /* the format is known but nothing (or no sample of a stretch) could be decoded */
    ADEC_E_NO_MEMORY = 5, /* out of memory */
    ADEC_E_ARGUMENT = 6,  /* a null pointer, an unknown flag, a stretch that is not one, a path not UTF-8/16 */
    ADEC_E_SAME_FILE = 7  /* the output names the input (the same file through any path or link) */
};

/* Flags of AdecDecode and AdecDecodeToWav. */
enum {
    ADEC_DECODE_MONO = 0x01 /* one channel: stereo is down-mixed, more channels give the mean of all but LFE */
};

/* Flags of TMetaDataExt. */
enum {
    ADEC_META_DURATION_ESTIMATED = 0x01 /* Duration and Bitrate are estimated (an MP3 with no VBR header
                                           whose frames' bit rates vary) */
};

/* What AdecReadMetaData tells beside the record. The caller sets StructSize to
 * sizeof(TMetaDataExt); the library writes no byte beyond it, so the record can grow. 64 bytes. */
typedef struct TMetaDataExt {
    uint32_t StructSize;
    int32_t SourceBitsPerSample; /* bits per sample the source stores; 0 for lossy formats (all the
                                    formats read today), which store none */
    uint32_t Flags;              /* ADEC_META_... bits */
    uint8_t Reserved[52];
} TMetaDataExt;

/* PCM decoded by AdecDecode: interleaved 16-bit signed frames, channels in WAV order
 * (front left, front right, centre, LFE, back left, back right, ...). Release Samples with
 * FreeBuffer. */
typedef struct TPcmBlock {
    int16_t* Samples;
    int64_t FrameCount; /* frames; FrameCount * Channels samples */
    int32_t SampleRate;
    int32_t Channels;
} TPcmBlock;

/* A diagnostic: the library's text for a problem with a file (e.g. "Error opening file: x",
 * "ERROR: Failed to open input file: ..."), without line end; `path` is the file the call works
 * on (UTF-8, "" when none) and `code` the ADEC_E_... cause it reports. */
typedef void (*AdecDiagnosticFn)(void* context, const char* path, int code, const char* message);

enum {
    ADEC_DIAGNOSTICS_STDERR = 0,  /* the default: one line on standard error */
    ADEC_DIAGNOSTICS_SILENT = 1,  /* nothing */
    ADEC_DIAGNOSTICS_CALLBACK = 2 /* callback(context, path, code, message), on the thread whose call
                                     met the problem, before that call returns */
};

/* Where the library's diagnostics go. Process-wide: set it once, before any other call, and
 * not while other threads are inside the library. The callback must not call the library.
 * ADEC_OK, or ADEC_E_ARGUMENT (unknown mode, or CALLBACK without a callback; nothing changes). */
ADEC_API int AdecSetDiagnostics(int mode, AdecDiagnosticFn callback, void* context);

/* Reads the metadata record of the file at `path` (UTF-8, or UTF-16 for the W form; any length)
 * without decoding the audio: what ProcessFile fills, at the cost of reading the tags and
 * headers. meta->FilePath holds the path when it fits its field (else it is empty). `ext` and
 * `sysErrno` may be null. ADEC_OK, ADEC_E_OPEN, ADEC_E_FORMAT, ADEC_E_ARGUMENT, ADEC_E_NO_MEMORY.
 * On failure *meta is zeroed. */
ADEC_API int AdecReadMetaData(const char* path, TMetaData* meta, TMetaDataExt* ext, int* sysErrno);
ADEC_API int AdecReadMetaDataW(const adec_char16* path, TMetaData* meta, TMetaDataExt* ext, int* sysErrno);

/* Decodes the file to memory: every channel, or one with ADEC_DECODE_MONO; the whole file when
 * firstSecond and seconds are 0, else the stretch of `seconds` seconds from second
 * `firstSecond` (counted from 1; a stretch reaching past the end ends with the file). `meta`
 * (may be null) receives the record. ADEC_OK; ADEC_E_OPEN, ADEC_E_FORMAT, ADEC_E_DAMAGED (nothing
 * decoded, e.g. a stretch starting after the end), ADEC_E_NO_MEMORY, ADEC_E_ARGUMENT. On failure
 * *pcm is zeroed and nothing is handed out. */
ADEC_API int AdecDecode(const char* path, uint32_t flags, int32_t firstSecond, int32_t seconds, TMetaData* meta,
                        TPcmBlock* pcm, int* sysErrno);
ADEC_API int AdecDecodeW(const adec_char16* path, uint32_t flags, int32_t firstSecond, int32_t seconds,
                         TMetaData* meta, TPcmBlock* pcm, int* sysErrno);

/* Decodes the file (as AdecDecode) into a 16-bit WAV file at `wavPath`: a 44-byte header for one
 * and two channels, the extensible header with its channel mask for more. A regular file (or a
 * new one) is written beside itself under a temporary name and renamed into place when complete,
 * so a failure leaves no partial file and an existing file as it was; anything else (a pipe,
 * /dev/stdout) is written directly. Results as AdecDecode, plus ADEC_E_WRITE and ADEC_E_SAME_FILE
 * (sysErrno then holds the output's reason). */
ADEC_API int AdecDecodeToWav(const char* path, const char* wavPath, uint32_t flags, int32_t firstSecond,
                             int32_t seconds, TMetaData* meta, int* sysErrno);
ADEC_API int AdecDecodeToWavW(const adec_char16* path, const adec_char16* wavPath, uint32_t flags,
                              int32_t firstSecond, int32_t seconds, TMetaData* meta, int* sysErrno);

/* UpdateFile and UpdateFileEx with the UTF-8 record: the file named by meta->FilePath gets the
 * record's tags. UpdateFileA has UpdateFile's results (0, 1, 2); UpdateFileExA returns ADEC_OK,
 * ADEC_E_OPEN, ADEC_E_WRITE (the file is unchanged), ADEC_E_FORMAT, ADEC_E_ARGUMENT with the
 * system's reason in *sysErrno (may be null). */
ADEC_API int UpdateFileA(const TMetaData* meta);
ADEC_API int UpdateFileExA(const TMetaData* meta, uint32_t fields, int* sysErrno);

/* Decodes the whole file to memory (one channel for mono and stereo sources). */
ADEC_API int ProcessFile(TMetaData* meta, tDataBlock* block);
/* Decodes the whole file and counts the waveform's local extrema. */
ADEC_API int ProcessFileWLF(TMetaData* meta, TSampleBlock* samples, TWlfCounts* counts);
/* Writes the tags of the wide record into the file named by its FilePath.
 * 0 tags written, 1 file cannot be opened, 2 the tags could not be written. */
ADEC_API int UpdateFile(const TMetaDataW* meta);
/* As UpdateFile, but writes only the fields in `fields` (ADEC_FIELD_... bits); the file's
 * values of all other fields stay exactly as they are (long texts, full dates, track totals),
 * like its other frames, items and comments. UpdateFile is UpdateFileEx with ADEC_FIELD_ALL.
 * With no field bit set nothing is written. Same results as UpdateFile. A track number
 * written over a track text with a total keeps the total (8 over "7/12" gives "8/12"). With
 * every field bit (UpdateFile), an empty Composer keeps a Vorbis file's COMPOSER comment;
 * ADEC_FIELD_COMPOSER alone clears it. */
ADEC_API int UpdateFileEx(const TMetaDataW* meta, uint32_t fields);

/* Runs the audio content indexer over the first (AnalysisMs + WindowMs) / 1000 seconds
 * of the file named by meta's FilePath and fills meta with its metadata and quality class.
 * Note the order: the third argument receives the envelope codes (list 2), the fourth the
 * feature codes (list 1). 0 success; 1 the file cannot be opened or read, FrameMs is 0, or
 * (ProcessFileEx) nothing was decoded; 2 (ProcessFileA) nothing was decoded; 10 + n the
 * indexer failed with n (11 no samples, 12/13 band 1/2 too short, 121/122 band 1/2 silent).
 * On failure no output record is written. Release the arrays with FreeBuffer. */
ADEC_API int ProcessFileEx(TMetaDataW* meta, TFrameValues* values, TCodeList* envelopeCodes, TCodeList* featureCodes,
                           const TIndexParams* params);
ADEC_API int ProcessFileA(TMetaData* meta, TFrameValues* values, TCodeList* envelopeCodes, TCodeList* featureCodes,
                          const TIndexParams* params);

/* Runs the indexer over the whole file, not only its first (AnalysisMs + WindowMs) / 1000 s:
 * the same codes as ProcessFileA gives over the whole one-channel decode, positions in FrameMs
 * frames from the start of the file, in position order (AnalysisMs and CodeSpanMs are not used;
 * FrameMs must be 100 and WindowMs 3000, the analysis's own, else the result is 1). The decode is analysed in
 * overlapping stretches, so the indexer's memory stays bounded whatever the length; the decoded
 * one-channel PCM itself is held once (2 bytes per sample). `frames` (may be NULL) receives the
 * number of frames decoded. Results as ProcessFileA; release the Items with FreeBuffer. */
ADEC_API int ProcessFileCodes(TMetaData* meta, TCodeList* envelopeCodes, TCodeList* featureCodes,
                              const TIndexParams* params, int32_t* frames);

/* Releases any buffer handed out by an export (tDataBlock.Data of ProcessFile,
 * TSampleBlock.Samples, the indexer's arrays, TPcmBlock.Samples). */
ADEC_API void FreeBuffer(void* buffer);
/* Releases a block returned by CAdec (its data, then the record); never a caller's own
 * record, such as the one ProcessFile fills. */
ADEC_API void FreeDataBlock(tDataBlock* block);
/* The library's version text, e.g. "1.0.0". */
ADEC_API const char* AdecVersion(void);

#ifdef __cplusplus
} /* extern "C" */

/* The decoder facade: holds the path of one opened file and routes every
 * operation to the branch of the file's format (picked by its extension). */
class ADEC_API CAdec {
public:
    CAdec();
    CAdec(const CAdec& other);
    CAdec& operator=(const CAdec& other);
    ~CAdec();

    /* true when the file can be opened for reading; keeps a copy of the path. */
    bool Open(const char* path);

    void FillMetaData(TMetaData* meta);
    /* Writes the record's tags; true when the file's tags were written. */
    bool UpdateTag(const TMetaData* meta);
    /* Writes only the record's fields named in `fields` (ADEC_FIELD_... bits). */
    bool UpdateTag_Fields(const TMetaData* meta, uint32_t fields);
    int DecodeToFile(const char* outPath);
    int DecodeToFile_Mono(const char* outPath);
    tDataBlock* DecodeToMemory();
    tDataBlock* DecodeToMemory_partly(int firstSecond, int lengthSeconds);

private:
    void Clear();
    bool isAAC() const;
    bool isMP3() const;
    bool isOGG() const;
    bool extensionIs(const char* upper3) const;

    char* Path;
};
#endif

#endif /* ADEC_H */
