#pragma once
// Building a FLAC file's new bytes around a new VORBIS_COMMENT block.
#include <cstdint>
#include <span>
#include <vector>

#include "adec.h"
#include "flac/flac_blocks.h"
#include "util/file_replace.h"

namespace adec::flac {

// Padding given to a file whose blocks no longer fit before its audio, so that the next
// update need not move the audio again.
inline constexpr uint32_t kNewPadding = 4096;

// The VORBIS_COMMENT body for the record: the old vendor and the record's comments in the
// shared field map's order (TITLE ... GENRE, then COMPOSER), then the old list's others. Empty
// when the old list is damaged, so that no comment it holds is lost by a rewrite.
std::vector<uint8_t> CommentBlockBody(const FlacLayout& layout, const TMetaData& meta, uint32_t fields);

// The whole new file: the bytes before "fLaC" and the marker, every block but VORBIS_COMMENT
// and PADDING byte for byte in its order, the new comment block in the old one's place (after
// STREAMINFO when there was none), one PADDING block sized so that the audio keeps its offset
// when the blocks fit (shrunk or grown; none when they fill the space exactly), and the audio
// bytes. `patches` receives the same change as in-place overwrites when the length is kept.
// Empty when the comment body is longer than a block can be.
std::vector<uint8_t> BuildTaggedFile(std::span<const uint8_t> file, const FlacLayout& layout,
                                     std::span<const uint8_t> commentBody, std::vector<util::InPlacePatch>& patches);

}  // namespace adec::flac
