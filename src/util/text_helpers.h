#pragma once
// Text helpers for fixed-width tag fields.
#include <string>
#include <string_view>

namespace adec::util {

// Heap copy (malloc) of the n bytes at text + start, plus a terminator; release with free.
char* CopySubstring(const char* text, int start, int n);
// Removes k characters at index i of a NUL-terminated text, in place.
void DeleteChars(char* text, int i, int k);
// Copies source up to its last non-blank byte (blank: values 0 to 32) and terminates the copy.
// lastIndex is the last index to consider, or -1 for the whole text. The first byte is always copied.
void CopyTrimmed(const char* source, char* destination, int lastIndex);

// The text of a track number `track` written over an old track text: a total the old text
// holds ("7/12", "07 / 12") is kept, so 8 over "7/12" gives "8/12"; 0 gives "" (no track).
std::string TrackTextKeepingTotal(int track, std::string_view oldText);

}  // namespace adec::util
