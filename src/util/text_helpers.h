#pragma once
// Text helpers for fixed-width tag fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace adec::util {

// Copies source up to its last non-blank byte (blank: values 0 to 32) and terminates the copy.
// lastIndex is the last index to consider, or -1 for the whole text. The first byte is always copied.
void CopyTrimmed(const char* source, char* destination, int lastIndex);

// The text of a track number `track` written over an old track text: a total the old text
// holds ("7/12", "07 / 12") is kept, so 8 over "7/12" gives "8/12"; 0 gives "" (no track).
std::string TrackTextKeepingTotal(int track, std::string_view oldText);

// The largest number LeadingNumber gives: what an int32 field (the record's year) holds.
inline constexpr uint32_t kMaxLeadingNumber = 0x7FFFFFFF;
// The number formed by the decimal digits at the start of text, looking at no more than
// maxDigits characters: 0 when there are none ("2005-03-01" gives 2005, "7/12" 7, " 12" and
// "-3" 0). Years and track numbers of every tag format are read by this one rule; a number
// past kMaxLeadingNumber saturates there.
uint32_t LeadingNumber(std::string_view text, size_t maxDigits = std::string_view::npos);

}  // namespace adec::util
