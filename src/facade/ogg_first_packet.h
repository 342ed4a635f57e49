#pragma once
// What the first packet of a file's first Ogg page is: the one content test by which the
// facade hands an Ogg file to the branch of its codec.
namespace adec::facade {

enum class OggCodec {
    kNotOgg,  // the file does not start with an Ogg page (or cannot be read)
    kVorbis,  // "\x01vorbis"
    kOpus,    // "OpusHead"
    kFlac,    // "\x7FFLAC", FLAC's Ogg mapping
    kOther,
};

OggCodec FirstOggPacketCodec(const char* path);

}  // namespace adec::facade
