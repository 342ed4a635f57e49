#pragma once
// Checks on the text the readers hand out.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace adec_fuzz {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
inline bool IsUtf8(std::string_view s) {
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        const size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (n == 4 || s.size() - i <= n) return false;
        uint32_t v = c & (0x7F >> n);
        for (size_t k = 1; k <= n; ++k) {
            const auto t = static_cast<uint8_t>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            v = (v << 6) | (t & 0x3F);
        }
        if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// True when a fixed-size text field is zero-terminated inside its array.
template <size_t N>
bool IsTerminated(const char (&field)[N]) {
    for (char c : field) {
        if (c == 0) return true;
    }
    return false;
}

}  // namespace adec_fuzz
