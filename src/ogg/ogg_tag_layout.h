#pragma once
// The header layout of an Ogg Vorbis file, as the shared Ogg comment rewriter reads it.
#include <span>

#include "xiph/ogg_tag_layout.h"

namespace adec::ogg {

using xiph::TOggTagLayout;

// Reads the layout of an Ogg Vorbis file (optionally behind an ID3v2 tag); false when the
// file is no Ogg Vorbis stream or its header pages are damaged.
inline bool ReadOggTagLayout(std::span<const uint8_t> file, TOggTagLayout& layout) {
    return xiph::ReadOggTagLayout(file, xiph::kVorbisComments, layout);
}

}  // namespace adec::ogg
