#pragma once
// The record's facts of a plain Ogg Vorbis file, read from its head and tail alone: one logical
// stream whose header pages come first, whose first audio page states the granule that its
// packets' block sizes add up to (the stream starts at sample 0), and whose last page, at the
// very end of the file, is that stream's end of stream. These are the figures libvorbisfile
// gives for such a file, without unpacking the codebooks or checksumming the pages of the
// file's last 64 KB; any other file is no plain one, and is left to libvorbisfile.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/file_reader.h"
#include "xiph/ogg_tag_layout.h"

namespace adec::ogg {

struct PlainVorbis {
    int channels = 0;
    int64_t rate = 0;
    int32_t bitrateUpper = 0, bitrateNominal = 0, bitrateLower = 0;
    int64_t totalSamples = 0;  // of the stream, per channel
    int64_t fileSize = 0;
    xiph::TOggTagLayout layout;  // the header packets; the comments lie in layout.commentPacket
};

// True when the file is a plain Ogg Vorbis stream (above), with `out` filled.
bool ReadPlainVorbis(platform::FileReader& file, PlainVorbis& out);

// The mode block flags at the end of a setup header, found by walking back from its framing bit
// (each mode is 41 bits: a block flag, two 16-bit zero fields and a mapping number; the 6-bit
// mode count before them). The longest run of modes led by a count that fits is taken; a
// caller checks the flags against the stream (the first audio page's granule).
bool SetupModeFlags(std::string_view setup, std::vector<uint8_t>& blockFlags);

}  // namespace adec::ogg
