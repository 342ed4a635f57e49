/*
 * Copies, cuts and trims C strings for tag fields and rewrites track numbers. The caller must
 * supply destinations large enough and indexes inside the text, except where a function clamps
 * them.
 */
#include "util/text_helpers.h"

#include <cstdlib>
#include <cstring>

namespace adec::util {

char* CopySubstring(const char* text, int start, int n) {
    // A negative count yields an empty string, still allocated and to be freed.
    if (n < 0) n = 0;
    auto* copy = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (copy == nullptr) return nullptr;
    if (n > 0) std::memcpy(copy, text + start, static_cast<size_t>(n));
    copy[n] = '\0';
    return copy;
}

void DeleteChars(char* text, int i, int k) {
    int len = static_cast<int>(std::strlen(text));
    if (i < 0 || k <= 0 || i >= len) return;
    // A count past the end is cut back: removing 5 at index 4 of "abcdef" removes 2 and leaves
    // "abcd". The move includes the terminator.
    if (i + k > len) k = len - i;
    std::memmove(text + i, text + i + k, static_cast<size_t>(len - i - k + 1));
}

void CopyTrimmed(const char* source, char* destination, int lastIndex) {
    int last = lastIndex == -1 ? static_cast<int>(std::strlen(source)) - 1 : lastIndex;
    // An empty source has no first byte to copy.
    if (last < 0) {
        destination[0] = '\0';
        return;
    }
    while (last > 0 && static_cast<unsigned char>(source[last]) <= 32) --last;
    std::memcpy(destination, source, static_cast<size_t>(last) + 1);
    destination[last + 1] = '\0';
}

std::string TrackTextKeepingTotal(int track, std::string_view oldText) {
    if (track <= 0) return {};
    std::string text = std::to_string(track);
    size_t i = 0;
    while (i < oldText.size() && (oldText[i] == ' ' || (oldText[i] >= '0' && oldText[i] <= '9'))) ++i;
    // A total is kept only if blanks and digits alone precede the slash. Track 3 over "5/ 10b"
    // skips the blank, takes "10" and gives "3/10".
    if (i < oldText.size() && oldText[i] == '/') {
        std::string_view total = oldText.substr(i + 1);
        while (!total.empty() && total.front() == ' ') total.remove_prefix(1);
        size_t digits = 0;
        while (digits < total.size() && total[digits] >= '0' && total[digits] <= '9') ++digits;
        if (digits > 0) text += "/" + std::string(total.substr(0, digits));
    }
    return text;
}

}  // namespace adec::util
