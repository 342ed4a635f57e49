#pragma once
// UTF-8 checks and cuts for the program's output and the record's text fields.
#include <string>
#include <string_view>

namespace adec_cli {

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view text, size_t i);

// The text with every byte outside a valid UTF-8 sequence replaced by `replacement`.
std::string ValidUtf8(std::string_view text, std::string_view replacement);

// The longest start of valid UTF-8 `text` that has at most `maxBytes` bytes and ends between
// two sequences.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);

}  // namespace adec_cli
