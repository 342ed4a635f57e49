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

std::string TrackTextKeepingTotal(int track, std::string_view oldText) {
    if (track <= 0) return {};
    std::string text = std::to_string(track);
    size_t i = 0;
    while (i < oldText.size() && (oldText[i] == ' ' || (oldText[i] >= '0' && oldText[i] <= '9'))) ++i;
    if (i < oldText.size() && oldText[i] == '/') {
        std::string_view total = oldText.substr(i + 1);
        while (!total.empty() && total.front() == ' ') total.remove_prefix(1);
        size_t digits = 0;
        while (digits < total.size() && total[digits] >= '0' && total[digits] <= '9') ++digits;
        if (digits > 0) text += "/" + std::string(total.substr(0, digits));
    }
    return text;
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
