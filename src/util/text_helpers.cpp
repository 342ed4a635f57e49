#include "util/text_helpers.h"

#include <cstdlib>
#include <cstring>

namespace adec::util {

char* CopySubstring(const char* text, int start, int n) {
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
    if (i + k > len) k = len - i;
    std::memmove(text + i, text + i + k, static_cast<size_t>(len - i - k + 1));
}

void CopyTrimmed(const char* source, char* destination, int lastIndex) {
    int last = lastIndex == -1 ? static_cast<int>(std::strlen(source)) - 1 : lastIndex;
    if (last < 0) {
        destination[0] = '\0';
        return;
    }
    while (last > 0 && static_cast<unsigned char>(source[last]) <= 32) --last;
    std::memcpy(destination, source, static_cast<size_t>(last) + 1);
    destination[last + 1] = '\0';
}

}  // namespace adec::util
