#pragma once
// What an Ogg file holds, from the first packet of its first page: the content test by which
// paths that go to the Ogg fallback reach the branch of their codec.
namespace adec::facade {

enum class OggCodec { kOther, kVorbis, kOpus, kFlac };

// The codec whose identification header starts the file's first Ogg page; kOther when the file
// cannot be read, is no Ogg file, or starts with another packet.
OggCodec FirstPacketCodec(const char* path);

}  // namespace adec::facade
