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

/* Decoded PCM: 16-bit signed little-endian. Release with FreeDataBlock. */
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
 * With no field bit set nothing is written. Same results as UpdateFile. */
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
 * the same codes as ProcessFileA gives over the whole one-channel decode, positions in 100 ms
 * frames from the start of the file, in position order (AnalysisMs and CodeSpanMs are not
 * used; FrameMs must be 100 and WindowMs 3000, the analysis's own, else the result is 1).
 * The decode is handed to the analysis piece by piece and analysed in overlapping stretches,
 * so memory does not grow with the length (about 35 MB in all, for a 5-minute piece as for an
 * hour). `frames` (may be NULL) receives the number of 100 ms frames decoded. Results as
 * ProcessFileA; release the Items with FreeBuffer. */
ADEC_API int ProcessFileCodes(TMetaData* meta, TCodeList* envelopeCodes, TCodeList* featureCodes,
                              const TIndexParams* params, int32_t* frames);

/* Releases any buffer handed out by an export. */
ADEC_API void FreeBuffer(void* buffer);
/* Releases a block returned by CAdec (its data, then the record). */
ADEC_API void FreeDataBlock(tDataBlock* block);
/* The library's version text, e.g. "1.0.0". */
ADEC_API const char* AdecVersion(void);

#ifdef __cplusplus
} /* extern "C" */

/* The decoder facade: holds the path of one opened file and routes every
 * operation to the branch of the file's format (picked by its extension: the last three
 * characters "AAC", "M4A" or "MP4" in any case AAC/MP4, "MP3" MP3, anything else Ogg Vorbis).
 *
 * Each format keeps its own results, the class's contract:
 *
 * DecodeToFile / DecodeToFile_Mono write a 16-bit WAV file (every channel, or one: two
 * channels (L + R) >> 1, more the floor mean of all but LFE). A file that cannot be written
 * completely is a failure in every format.
 *   MP3: 0 written; 1 the decoder module is missing; 2 the input cannot be opened or holds no
 *        frame to decode; 3 it holds no MPEG audio; -1 the WAV file was not written. A failed
 *        decode makes no file.
 *   AAC/MP4: the PCM bytes decoded (at the source's channel count, also for _Mono) plus the
 *        header's (44, or 68 for 5.1 with its speaker mask); 1 the input cannot be opened;
 *        0 nothing was decoded or the WAV file was not written.
 *   Ogg Vorbis: the input file's size; 0 on any failure.
 *   AAC and Ogg leave an empty file at outPath when the decode fails.
 *
 * DecodeToMemory / DecodeToMemory_partly(firstSecond, lengthSeconds) give one channel, the
 * whole file or lengthSeconds seconds from second firstSecond (counted from 1); release the
 * block with FreeDataBlock.
 *   MP3: always a block (empty on failure). A stretch starts where the stream's seek places
 *        the second and ends in silence past the stream's end; a length of 0 or below runs to
 *        the end.
 *   AAC/MP4: no block when the file gives no audio, and for firstSecond < 1 or lengthSeconds
 *        <= 0; an empty block when the input cannot be opened. A stretch ends in silence past
 *        the stream's end.
 *   Ogg Vorbis: no block on any failure (firstSecond < 1, lengthSeconds < 0 included); a
 *        stretch ends with the stream. */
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
    /* the three-letter rules (the choice itself is the branch table's) */
    bool isAAC() const;
    bool isMP3() const;
    bool isOGG() const;
    bool extensionIs(const char* upper3) const;

    char* Path;
};
#endif

#endif /* ADEC_H */
