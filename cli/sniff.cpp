/*
 * Names an audio format in two independent ways, from bytes at fixed places in the file and from
 * the extension, using the same strings so that the results can be compared. The content check
 * tries the longer signatures first and falls back to the frame header, which has far fewer fixed
 * bits.
 */
#include "sniff.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace adec_cli {
namespace {

bool ReadAt(int fd, uint64_t offset, uint8_t* bytes, size_t n) {
    // A short read counts as failure, so a file under 12 bytes shows no format.
    return ::pread(fd, bytes, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
}

// MPEG audio frame sync: ADTS (layer bits 00) or an MPEG-1/2/2.5 layer I-III frame.
std::string FrameFormat(const uint8_t* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return "";
    // The mask skips the version and checksum bits, so FF F1 and FF F9 both match, while FF FB
    // gives F2 and goes on.
    if ((b[1] & 0xF6) == 0xF0) return "raw AAC";
    const int version = (b[1] >> 3) & 3, layer = (b[1] >> 1) & 3, rate = (b[2] >> 2) & 3, bitrate = b[2] >> 4;
    // FF FB 90 gives version 3, layer 1, rate 0 and bitrate 9, which passes. The refused values
    // are not valid in a header, so a run of FF bytes is not taken for audio.
    return version != 1 && layer != 0 && rate != 3 && bitrate != 15 ? "MP3" : "";
}

}  // namespace

std::string FormatByContent(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "";
    uint8_t head[12] = {};
    std::string format;
    if (ReadAt(fd, 0, head, sizeof head)) {
        if (std::memcmp(head, "OggS", 4) == 0) format = "Ogg";
        else if (std::memcmp(head, "fLaC", 4) == 0) format = "FLAC";
        else if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) format = "WAV";
        else if (std::memcmp(head + 4, "ftyp", 4) == 0) format = "MP4";
        else if (std::memcmp(head, "ADIF", 4) == 0) format = "raw AAC";
        else if (std::memcmp(head, "ID3", 3) == 0 && head[3] < 5) {
            // What follows the ID3v2 tag (its size is synchsafe, plus a footer when flagged).
            uint64_t size = 10 + ((head[6] & 0x7Fu) << 21 | (head[7] & 0x7Fu) << 14 | (head[8] & 0x7Fu) << 7 |
                                  (head[9] & 0x7Fu));
            // Size bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the frame is looked for at 267, or
            // at 277 with a footer.
            if ((head[5] & 0x10) != 0) size += 10;
            uint8_t frame[3] = {};
            if (ReadAt(fd, size, frame, sizeof frame)) format = FrameFormat(frame);
        } else {
            format = FrameFormat(head);
        }
    }
    ::close(fd);
    return format;
}

std::string FormatByExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so a.b/c has no extension and ends up as
    // Ogg, like any extension not listed below.
    std::string ext = dot == std::string::npos || path.find('/', dot) != std::string::npos ? "" : path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".mp3") return "MP3";
    if (ext == ".aac") return "raw AAC";
    if (ext == ".m4a" || ext == ".mp4") return "MP4";
    if (ext == ".flac") return "FLAC";
    return "Ogg";
}

}  // namespace adec_cli
