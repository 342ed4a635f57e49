// The metadata and PCM format records are binary layouts shared with callers:
// their sizes and field offsets are fixed on every target.
#include <cstddef>

#include "adec.h"

// A moved field stops the build with a message that names it, such as "TMetaData.Title", joined
// from the stringized type and field.
#define ADEC_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

static_assert(sizeof(TMetaData) == 1356);
ADEC_AT(TMetaData, Reserved0, 0);
ADEC_AT(TMetaData, FilePath, 4);
// FileName lies 256 bytes after FilePath, which matches kPathBytes, the buffer size used by the
// record conversions.
ADEC_AT(TMetaData, FileName, 260);
ADEC_AT(TMetaData, Reserved1, 516);
ADEC_AT(TMetaData, Title, 580);
ADEC_AT(TMetaData, Artist, 708);
ADEC_AT(TMetaData, Album, 836);
ADEC_AT(TMetaData, Genre, 964);
ADEC_AT(TMetaData, Year, 1028);
ADEC_AT(TMetaData, Composer, 1032);
ADEC_AT(TMetaData, Track, 1160);
ADEC_AT(TMetaData, Duration, 1164);
ADEC_AT(TMetaData, FileSize, 1168);
ADEC_AT(TMetaData, FormatName, 1172);
ADEC_AT(TMetaData, CodecType, 1236);
ADEC_AT(TMetaData, Bitrate, 1240);
ADEC_AT(TMetaData, BitrateMode, 1244);
ADEC_AT(TMetaData, Channels, 1245);
ADEC_AT(TMetaData, SampleRate, 1248);
ADEC_AT(TMetaData, BitsPerSample, 1252);
ADEC_AT(TMetaData, QualityClass, 1256);
ADEC_AT(TMetaData, Reserved2, 1257);

static_assert(sizeof(TMetaDataW) == 3552);
ADEC_AT(TMetaDataW, FilePath, 0);
ADEC_AT(TMetaDataW, Title, 1088);
ADEC_AT(TMetaDataW, Artist, 1600);
ADEC_AT(TMetaDataW, Album, 2112);
ADEC_AT(TMetaDataW, Genre, 2624);
// Only two bytes lie between Year and Composer, as between Bitrate and BitrateMode below, while
// the narrow record leaves four for each; that is why NarrowToWide cuts both values to 16 bits.
ADEC_AT(TMetaDataW, Year, 2880);
ADEC_AT(TMetaDataW, Composer, 2882);
ADEC_AT(TMetaDataW, Track, 3394);
ADEC_AT(TMetaDataW, Duration, 3396);
ADEC_AT(TMetaDataW, FileSize, 3400);
ADEC_AT(TMetaDataW, FormatName, 3404);
ADEC_AT(TMetaDataW, CodecType, 3532);
ADEC_AT(TMetaDataW, Bitrate, 3534);
ADEC_AT(TMetaDataW, BitrateMode, 3536);
ADEC_AT(TMetaDataW, Channels, 3537);
ADEC_AT(TMetaDataW, SampleRate, 3540);
ADEC_AT(TMetaDataW, BitsPerSample, 3544);
ADEC_AT(TMetaDataW, QualityClass, 3548);

// With its four-byte fields naturally aligned the record would round up to 20 bytes; 18 holds only
// while it is declared with tighter packing.
static_assert(sizeof(TPcmFormat) == 18);
ADEC_AT(TPcmFormat, FormatTag, 0);
ADEC_AT(TPcmFormat, Channels, 2);
ADEC_AT(TPcmFormat, SamplesPerSec, 4);
ADEC_AT(TPcmFormat, AvgBytesPerSec, 8);
ADEC_AT(TPcmFormat, BlockAlign, 12);
ADEC_AT(TPcmFormat, BitsPerSample, 14);
ADEC_AT(TPcmFormat, ExtraSize, 16);

static_assert(sizeof(TWlfCounts) == 16);
static_assert(sizeof(TIndexParams) == 16);
// The offset is the four-byte length rounded up to pointer alignment: alignment 8 gives 8 * ((4 +
// 7) / 8) = 8, alignment 4 gives 4 * ((4 + 3) / 4) = 4.
static_assert(offsetof(tDataBlock, Data) == alignof(void*) * ((sizeof(int32_t) + alignof(void*) - 1) / alignof(void*)));

// Records holding pointers: field order kept with native pointer width and natural alignment.
// A 32-bit build gives callers exactly the classic layouts.
#include <cstdint>
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(TPcmBlock) == 20);
ADEC_AT(TPcmBlock, FrameCount, 4);
static_assert(sizeof(tDataBlock) == 8);
ADEC_AT(tDataBlock, Length, 0);
ADEC_AT(tDataBlock, Data, 4);
static_assert(sizeof(TSampleBlock) == 8);
ADEC_AT(TSampleBlock, Count, 0);
ADEC_AT(TSampleBlock, Samples, 4);
static_assert(sizeof(TFrameValues) == 12);
ADEC_AT(TFrameValues, Count, 0);
// Band2Values comes before Band1Values. Both take the same space, so swapping them would leave the
// size unchanged and only the offset checks would notice.
ADEC_AT(TFrameValues, Band2Values, 4);
ADEC_AT(TFrameValues, Band1Values, 8);
static_assert(sizeof(TCodeList) == 8);
ADEC_AT(TCodeList, Count, 0);
ADEC_AT(TCodeList, Items, 4);
#else
// Four bytes of padding follow the 32-bit length so that the pointer lands on 8, which makes the
// size 16 rather than 12.
static_assert(sizeof(tDataBlock) == 16 && offsetof(tDataBlock, Data) == 8);
static_assert(sizeof(TPcmBlock) == 24 && offsetof(TPcmBlock, FrameCount) == 8);
static_assert(sizeof(TSampleBlock) == 16 && offsetof(TSampleBlock, Samples) == 8);
static_assert(sizeof(TFrameValues) == 24 && offsetof(TFrameValues, Band2Values) == 8 &&
              offsetof(TFrameValues, Band1Values) == 16);
static_assert(sizeof(TCodeList) == 16 && offsetof(TCodeList, Items) == 8);
#endif

// These checks stand outside the pointer-width branches, so they bind 32-bit and 64-bit builds
// alike.
static_assert(sizeof(TMetaDataExt) == 64);
ADEC_AT(TMetaDataExt, SourceBitsPerSample, 4);
ADEC_AT(TMetaDataExt, Flags, 8);
