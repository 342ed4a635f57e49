#pragma once
// An Ogg Vorbis stream opened through libvorbisfile, released when it goes out of scope.
#include <cstdint>
#include <vorbis/vorbisfile.h>

namespace adec::ogg {

class VorbisFile {
public:
    VorbisFile() = default;
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;
    ~VorbisFile();

    enum class OpenResult { Ok, CannotOpen, NotVorbis };
    // Opens path for binary reading and hands the stream to libvorbisfile.
    // With `report`, failures print the branch's messages on standard error.
    OpenResult Open(const char* path, bool reportNotVorbis);

    OggVorbis_File* get() { return &vf_; }
    int64_t FileSize() const { return fileSize_; }
    // Channel count and rate of logical stream 0 (0 when unknown).
    int Channels();
    long Rate();
    // Total samples per channel of logical stream 0; 0 when unknown.
    int64_t TotalSamples();

private:
    OggVorbis_File vf_{};
    bool open_ = false;
    int64_t fileSize_ = 0;
};

}  // namespace adec::ogg
