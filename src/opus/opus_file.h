#pragma once
// An Ogg Opus stream opened through libopusfile, released when it goes out of scope, and
// the facts of its first link that the record and the decode need.
#include <cstdint>

#include <opusfile.h>

namespace adec::opus {

// Opus always decodes at 48 kHz, whatever input rate its header names.
inline constexpr int kOpusRate = 48000;

class OpusFile {
public:
    OpusFile() = default;
    OpusFile(const OpusFile&) = delete;
    OpusFile& operator=(const OpusFile&) = delete;
    ~OpusFile();

    enum class OpenResult { Ok, CannotOpen, NotOpus };
    // Opens path (a regular file) and hands it to libopusfile.
    OpenResult Open(const char* path);

    OggOpusFile* get() { return of_; }
    int64_t FileSize() const { return fileSize_; }
    // Of the first link (the one stream a decode reads): its header, comments, channel count,
    // samples per channel at 48 kHz (0 when unknown), and the bytes of its audio pages.
    const OpusHead& Head() const { return *op_head(of_, 0); }
    const OpusTags* Tags() const { return op_tags(of_, 0); }
    int Channels() const { return Head().channel_count; }
    int64_t TotalSamples() const;
    int64_t AudioBytes() const;

private:
    OggOpusFile* of_ = nullptr;
    int64_t fileSize_ = 0;
    int64_t headerBytes_ = 0;  // the pages up to the end of the comment header; 0 when unknown
};

}  // namespace adec::opus
