/*
 * Handles text that may not be valid UTF-8 by stepping through it from the front, one sequence at
 * a time, with a stray byte counting as one step so that every loop reaches the end.
 */
#include "text.h"

#include <algorithm>
#include <cstdint>

namespace adec_cli {

// The caller keeps i below text.size(), since the lead byte is read before any bounds check.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t min = 0, cp = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) length = 2, min = 0x80, cp = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) length = 3, min = 0x800, cp = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) length = 4, min = 0x10000, cp = lead & 0x07;
    else return 0;
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    // An overlong form decodes below min: C0 80 gives cp 0, under 0x80, so the result is 0.
    return cp < min || cp > 0x10FFFF || surrogate ? 0 : length;
}

std::string ValidUtf8(std::string_view text, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            out += replacement;
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
    size_t end = 0;
    while (end < text.size()) {
        const size_t n = std::max<size_t>(1, Utf8SequenceLength(text, end));
        // A sequence that would cross the limit is left out whole: "aé" cut to 2 bytes gives "a".
        if (end + n > maxBytes) break;
        end += n;
    }
    return text.substr(0, end);
}

}  // namespace adec_cli
