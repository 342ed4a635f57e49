#pragma once
// Text helpers for fixed-width tag fields.

namespace adec::util {

// Heap copy (malloc) of the n bytes at text + start, plus a terminator; release with free.
char* CopySubstring(const char* text, int start, int n);
// Removes k characters at index i of a NUL-terminated text, in place.
void DeleteChars(char* text, int i, int k);
// Copies source up to its last non-blank byte (blank: values 0 to 32) and terminates the copy.
// lastIndex is the last index to consider, or -1 for the whole text. The first byte is always copied.
void CopyTrimmed(const char* source, char* destination, int lastIndex);

}  // namespace adec::util
