#pragma once
// Lookup in a Vorbis comment list ("KEY=value" strings).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <vorbis/codec.h>

#include "adec.h"

namespace adec::ogg {

// Real comment headers hold tens of comments; a crafted one can hold one per four bytes.
inline constexpr size_t kMaxVorbisComments = 65536;
// A cover picture stored as a base64 comment takes a few megabytes.
inline constexpr size_t kMaxVorbisCommentBytes = size_t{64} << 20;

// The first kMaxVorbisComments comments of a header, leaving out any longer than
// kMaxVorbisCommentBytes.
class VorbisComments {
public:
    explicit VorbisComments(const vorbis_comment* vc);
    // The same list as libopusfile's OpusTags holds it.
    VorbisComments(char** comments, const int* lengths, int count);
    // The value of the first comment whose key equals `key` without regard to ASCII case.
    std::optional<std::string_view> Find(std::string_view key) const;
    const std::vector<std::string_view>& All() const { return entries_; }

private:
    std::vector<std::string_view> entries_;
};

// The record's tag fields from the comments: TITLE, ARTIST, ALBUM, GENRE, DATE (its leading
// number) and TRACKNUMBER (its leading number); texts cut to the record's fields.
void FillRecordTags(const VorbisComments& comments, TMetaData* meta);

// The decimal digits at the start of text as a number (0 when none); saturates instead of overflowing.
uint32_t LeadingNumber(std::string_view text);
// The text before the first "=", or the whole text when it has none.
std::string_view CommentKey(std::string_view comment);
bool KeyEquals(std::string_view a, std::string_view b);

}  // namespace adec::ogg
