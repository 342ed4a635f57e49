#include "text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace adec_cli {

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
        if (end + n > maxBytes) break;
        end += n;
    }
    return text.substr(0, end);
}

bool ToUtf16Field(std::string_view text, adec_char16* field, size_t size) {
    std::vector<adec_char16> units;
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceLength(text, i);
        uint32_t cp = 0xFFFD;
        if (n == 1) {
            cp = static_cast<unsigned char>(text[i]);
        } else if (n > 1) {
            cp = static_cast<unsigned char>(text[i]) & (0x7F >> n);
            for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += n == 0 ? 1 : n;
        if (cp >= 0x10000) {
            units.push_back(static_cast<adec_char16>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<adec_char16>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<adec_char16>(cp));
        }
    }
    if (units.size() >= size) return false;
    for (size_t k = 0; k < units.size(); ++k) field[k] = units[k];
    field[units.size()] = 0;
    return true;
}

}  // namespace adec_cli
