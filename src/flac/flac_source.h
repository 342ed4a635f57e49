#pragma once
// One FLAC input: native or in Ogg, its block chain and where its audio lies.
#include <cstdint>

#include "flac/flac_blocks.h"
#include "flac/flac_decoder.h"
#include "platform/file_reader.h"

namespace adec::flac {

// Native FLAC, or FLAC in Ogg when the file starts with an Ogg page.
Container ContainerOf(const char* path);

class Source {
public:
    // False when the file cannot be opened; otherwise `result` tells what was found.
    bool Open(const char* path);

    Container container = Container::Native;
    ChainResult result = ChainResult::NotFlac;
    FlacLayout layout;

    // Samples per channel to the end of the last frame (native: searched in the file's last
    // `window` bytes; Ogg: the last granule position), 0 when not found.
    uint64_t EndOfLastFrame(size_t window);
    // Bytes of the audio frames: after the metadata, without a trailing ID3v1 tag.
    uint64_t AudioBytes();

private:
    platform::FileReader file_;
    uint64_t lastGranule_ = 0;
};

}  // namespace adec::flac
