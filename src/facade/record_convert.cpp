/*
 * Copies metadata between the narrow and wide records, passing texts through the UTF converters
 * and assigning numbers directly. The templates take each text's bounds from the field's array
 * type, so a resized field needs no change here. Paths follow a stricter rule than texts: one that
 * does not fit is refused and leaves an empty buffer, while the truncation result of a text is
 * ignored.
 */
#include "facade/record_convert.h"

#include <cstring>
#include <string_view>

#include "platform/utf.h"

namespace adec::facade {
namespace {

// A field filled to its last byte has no terminator; the whole field is then the text, and the
// view never runs past it.
std::string_view FieldText(const char* field, size_t size) {
    const void* end = std::memchr(field, '\0', size);
    return {field, end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - field) : size};
}

template <size_t N>
void NarrowText(const adec_char16 (&src)[N], char* dst, size_t dstSize) {
    platform::Utf16ToUtf8(src, N, dst, dstSize);
}

template <size_t NS, size_t ND>
void WideText(const char (&src)[NS], adec_char16 (&dst)[ND]) {
    platform::Utf8ToUtf16(FieldText(src, NS), dst, ND);
}

}  // namespace

bool WidePathToNarrow(const TMetaDataW& wide, char (&path)[kPathBytes]) {
    std::memset(path, 0, kPathBytes);
    auto r = platform::Utf16ToUtf8(wide.FilePath, sizeof wide.FilePath / sizeof wide.FilePath[0], path, kPathBytes);
    if (r.truncated) {
        std::memset(path, 0, kPathBytes);
        return false;
    }
    return true;
}

bool CopyPathField(const char* field, char (&path)[kPathBytes]) {
    std::memset(path, 0, kPathBytes);
    if (field == nullptr) return false;
    const void* end = std::memchr(field, '\0', kPathBytes);
    // The terminator must lie within the first 256 bytes, so a path of 255 bytes passes and one of
    // 256 is refused. The copy below leaves the terminator out, since the cleared buffer already
    // supplies it.
    if (end == nullptr) return false;
    std::memcpy(path, field, static_cast<size_t>(static_cast<const char*>(end) - field));
    return true;
}

void WideTagsToNarrow(const TMetaDataW& wide, TMetaData* narrow) {
    NarrowText(wide.Title, narrow->Title, sizeof narrow->Title);
    NarrowText(wide.Artist, narrow->Artist, sizeof narrow->Artist);
    NarrowText(wide.Album, narrow->Album, sizeof narrow->Album);
    NarrowText(wide.Genre, narrow->Genre, sizeof narrow->Genre);
    NarrowText(wide.Composer, narrow->Composer, sizeof narrow->Composer);
    narrow->Year = wide.Year;
    narrow->Track = wide.Track;
}

void NarrowToWide(const TMetaData& narrow, TMetaDataW* wide) {
    WideText(narrow.Title, wide->Title);
    WideText(narrow.Artist, wide->Artist);
    WideText(narrow.Album, wide->Album);
    WideText(narrow.Genre, wide->Genre);
    // Going through uint16_t keeps the low 16 bits: 70000 becomes 4464, and -1 stays -1.
    wide->Year = static_cast<int16_t>(static_cast<uint16_t>(narrow.Year & 0xFFFF));
    WideText(narrow.Composer, wide->Composer);
    wide->Track = narrow.Track;
    wide->Duration = narrow.Duration;
    wide->FileSize = narrow.FileSize;
    WideText(narrow.FormatName, wide->FormatName);
    wide->CodecType = narrow.CodecType;
    wide->Bitrate = static_cast<int16_t>(static_cast<uint16_t>(narrow.Bitrate & 0xFFFF));
    wide->BitrateMode = narrow.BitrateMode;
    wide->Channels = narrow.Channels;
    wide->SampleRate = narrow.SampleRate;
    wide->BitsPerSample = narrow.BitsPerSample;
    wide->QualityClass = narrow.QualityClass;
}

}  // namespace adec::facade
