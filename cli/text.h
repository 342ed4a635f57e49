#pragma once
// UTF-8 checks and conversion for the program's output and for the wide record.
#include <string>
#include <string_view>

#include "adec.h"

namespace adec_cli {

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view text, size_t i);

// The text with every byte outside a valid UTF-8 sequence replaced by `replacement`.
std::string ValidUtf8(std::string_view text, std::string_view replacement);

// The longest start of valid UTF-8 `text` that has at most `maxBytes` bytes and ends between
// two sequences.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);

// UTF-8 into a zero-terminated UTF-16 field of `size` units; invalid bytes become U+FFFD.
// False (field unchanged) when the text does not fit.
bool ToUtf16Field(std::string_view text, adec_char16* field, size_t size);

}  // namespace adec_cli
