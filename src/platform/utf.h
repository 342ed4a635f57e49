#pragma once
// UTF-8 <-> UTF-16 and ISO-8859-1 conversion. Invalid input (broken UTF-8,
// lone surrogates) becomes U+FFFD, never a failure. Bounded conversions never
// split a UTF-8 sequence or a surrogate pair.
#include <cstddef>
#include <string>
#include <string_view>

namespace adec::platform {

struct ConvertResult {
    size_t length = 0;       // units written, without the terminator
    bool truncated = false;  // the source did not fit
};

// Decodes one code point at s[i], advancing i; invalid bytes give U+FFFD and advance by one.
char32_t DecodeUtf8(std::string_view s, size_t& i);
void AppendUtf8(std::string& out, char32_t cp);

// Converts NUL-terminated or view text into dst (dstUnits includes the terminator; must be > 0).
ConvertResult Utf8ToUtf16(std::string_view src, char16_t* dst, size_t dstUnits);
// Reads src up to its terminator or maxSrcUnits, whichever comes first.
ConvertResult Utf16ToUtf8(const char16_t* src, size_t maxSrcUnits, char* dst, size_t dstBytes);

std::u16string Utf8ToUtf16String(std::string_view src);
std::string Utf16ToUtf8String(std::u16string_view src);

std::string Latin1ToUtf8(std::string_view latin1);
// Characters outside ISO-8859-1 become '?'.
std::string Utf8ToLatin1(std::string_view utf8);
bool IsLatin1Text(std::string_view utf8);

// Length of the longest prefix of s of at most maxBytes bytes that ends on a character boundary.
size_t Utf8PrefixLength(std::string_view s, size_t maxBytes);
// Stores at most fieldSize - 1 bytes of src into a fixed text field, NUL-terminated.
void CopyUtf8Field(char* dst, size_t fieldSize, std::string_view src);

}  // namespace adec::platform
