#include "util/text_helpers.h"

#include <cstring>

namespace adec::util {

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

uint32_t LeadingNumber(std::string_view text, size_t maxDigits) {
    uint64_t value = 0;
    for (size_t i = 0; i < text.size() && i < maxDigits && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > kMaxLeadingNumber) value = kMaxLeadingNumber;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace adec::util
