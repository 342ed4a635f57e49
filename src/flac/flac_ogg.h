#pragma once
// FLAC in Ogg: the metadata blocks carried by the header packets of the first logical
// stream, laid out as the block chain of a native stream, and the last granule position.
#include <cstdint>

#include "flac/flac_blocks.h"
#include "platform/file_reader.h"

namespace adec::flac {

// True when the first packet of the file's first Ogg stream is a FLAC mapping header.
// Fills layout as ReadChain does over "fLaC" and the header packets' blocks (block offsets
// are then within that chain, not the file); audioStart is the file position after the last
// header page, and lastGranule the last granule position of the stream (0 when none).
ChainResult ReadOggFlac(platform::FileReader& file, FlacLayout& layout, uint64_t& lastGranule);

}  // namespace adec::flac
