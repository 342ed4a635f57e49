/*
 * Converts text between UTF-8, UTF-16 and Latin-1 one code point at a time. DecodeUtf8 and
 * AppendUtf8 carry the byte-level rules and the conversions loop over them, so broken UTF-8 is
 * recognised the same way throughout. The UTF-16 forms that return strings size a buffer for the
 * worst case, call the bounded forms and trim the result.
 */
#include "platform/utf.h"

#include <cstring>

namespace adec::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t Utf8Length(char32_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    return 4;
}

}  // namespace

// i must be below s.size(). A broken sequence moves i past the lead and the continuation bytes
// that did fit, so E2 82 41 gives one U+FFFD and leaves i on 41.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    const auto c0 = static_cast<unsigned char>(s[i]);
    if (c0 < 0x80) {
        ++i;
        return c0;
    }
    size_t need;
    char32_t cp;
    char32_t min;
    // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so neither is
    // accepted as a lead byte.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        need = 1, cp = c0 & 0x1F, min = 0x80;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        need = 2, cp = c0 & 0x0F, min = 0x800;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        need = 3, cp = c0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    size_t j = i + 1;
    for (size_t k = 0; k < need; ++k, ++j) {
        if (j >= s.size() || !IsContinuation(static_cast<unsigned char>(s[j]))) {
            i = j;  // the broken sequence counts as one replacement
            return kReplacement;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    // min catches overlong forms: E0 80 80 decodes to 0, below 0x800. The whole sequence is
    // already consumed, so it yields a single replacement.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

ConvertResult Utf8ToUtf16(std::string_view src, char16_t* dst, size_t dstUnits) {
    ConvertResult r;
    if (dstUnits == 0) {
        r.truncated = !src.empty();
        return r;
    }
    size_t cap = dstUnits - 1;
    size_t i = 0;
    // A NUL in the source ends the conversion without counting as truncation.
    while (i < src.size() && src[i] != '\0') {
        char32_t cp = DecodeUtf8(src, i);
        size_t units = cp >= 0x10000 ? 2 : 1;
        if (r.length + units > cap) {
            r.truncated = true;
            break;
        }
        if (units == 2) {
            // U+1F600 leaves 0xF600 here: the top ten bits, 0x3D, give D83D and the low ten,
            // 0x200, give DE00.
            cp -= 0x10000;
            dst[r.length++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            dst[r.length++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            dst[r.length++] = static_cast<char16_t>(cp);
        }
    }
    dst[r.length] = 0;
    return r;
}

// A null src gives an empty result. With dstBytes 0 nothing is written, not even the terminator,
// and non-empty text counts as truncated.
ConvertResult Utf16ToUtf8(const char16_t* src, size_t maxSrcUnits, char* dst, size_t dstBytes) {
    ConvertResult r;
    std::string piece;
    size_t i = 0;
    size_t cap = dstBytes > 0 ? dstBytes - 1 : 0;
    while (src != nullptr && i < maxSrcUnits && src[i] != 0) {
        char32_t cp = src[i++];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate without its low half is replaced alone; the unit after it is left
            // for the next round.
            if (i < maxSrcUnits && src[i] >= 0xDC00 && src[i] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i++] - 0xDC00);
            } else {
                cp = kReplacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (r.length + Utf8Length(cp) > cap) {
            r.truncated = true;
            break;
        }
        piece.clear();
        AppendUtf8(piece, cp);
        std::memcpy(dst + r.length, piece.data(), piece.size());
        r.length += piece.size();
    }
    if (dstBytes > 0) dst[r.length] = '\0';
    return r;
}

std::u16string Utf8ToUtf16String(std::string_view src) {
    std::u16string out(src.size() + 1, u'\0');  // never more units than bytes
    out.resize(Utf8ToUtf16(src, out.data(), out.size()).length);
    return out;
}

std::string Utf16ToUtf8String(std::u16string_view src) {
    std::string out(3 * src.size() + 1, '\0');  // at most 3 bytes per unit
    out.resize(Utf16ToUtf8(src.data(), src.size(), out.data(), out.size()).length);
    return out;
}

std::string Latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    // Without the unsigned cast, bytes from 0x80 up could turn negative and end as U+FFFD.
    for (char c : latin1) AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string Utf8ToLatin1(std::string_view utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = DecodeUtf8(utf8, i);
        out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    }
    return out;
}

// Broken UTF-8 decodes to U+FFFD and so answers false; empty text answers true.
bool IsLatin1Text(std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
        if (DecodeUtf8(utf8, i) > 0xFF) return false;
    }
    return true;
}

size_t Utf8PrefixLength(std::string_view s, size_t maxBytes) {
    if (s.size() <= maxBytes) return s.size();
    // s[n] is the first byte left out, so a continuation byte there means a split character. For
    // 61 C3 A9 and a limit of 2, s[2] is A9, n drops to 1 and only 61 is kept.
    size_t n = maxBytes;
    // step back over continuation bytes so the cut lands on a lead byte
    while (n > 0 && IsContinuation(static_cast<unsigned char>(s[n]))) --n;
    return n;
}

// The text stops at its first NUL, and the field's bytes after the terminator keep their old
// contents.
void CopyUtf8Field(char* dst, size_t fieldSize, std::string_view src) {
    if (fieldSize == 0) return;
    size_t end = src.find('\0');
    if (end != std::string_view::npos) src = src.substr(0, end);
    size_t n = Utf8PrefixLength(src, fieldSize - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

}  // namespace adec::platform
