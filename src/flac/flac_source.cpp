/*
 * Opens one FLAC input, tells native from Ogg by the first four bytes and fills the block layout
 * with the matching reader. Open must succeed before the other methods are used, since they work
 * from the container, layout and file it leaves behind.
 */
#include "flac/flac_source.h"

#include <cstring>

#include "flac/flac_frames.h"
#include "flac/flac_ogg.h"

namespace adec::flac {
namespace {

// The function returned refers to the file and must not outlive it. It seeks before reading, so
// calls do not depend on the current position, and it returns a short count at the end or on an
// error.
ReadAt ReaderOf(platform::FileReader& file) {
    return [&file](uint64_t position, uint8_t* dst, size_t n) -> size_t {
        if (!file.Seek(static_cast<int64_t>(position))) return 0;
        size_t got = 0;
        while (got < n) {
            const int64_t r = file.Read(dst + got, n - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        return got;
    };
}

}  // namespace

Container ContainerOf(const char* path) {
    platform::FileReader file;
    uint8_t head[4] = {};
    // A file that cannot be read counts as native, so the caller has to detect that failure
    // itself.
    if (path == nullptr || !file.Open(path) || file.Read(head, 4) != 4) return Container::Native;
    return std::memcmp(head, "OggS", 4) == 0 ? Container::Ogg : Container::Native;
}

bool Source::Open(const char* path) {
    if (path == nullptr || !file_.Open(path)) return false;
    const int64_t size = file_.Size();
    if (size < 0) return false;
    uint8_t head[4] = {};
    if (ReaderOf(file_)(0, head, 4) == 4 && std::memcmp(head, "OggS", 4) == 0) {
        container = Container::Ogg;
        result = ReadOggFlac(file_, layout, lastGranule_);
    } else {
        container = Container::Native;
        result = ReadChain(ReaderOf(file_), static_cast<uint64_t>(size), layout);
    }
    return true;
}

uint64_t Source::EndOfLastFrame(size_t window) {
    if (container == Container::Ogg) return lastGranule_;
    return SamplesToLastFrame(ReaderOf(file_), layout, window);
}

uint64_t Source::AudioBytes() {
    if (layout.fileSize <= layout.audioStart) return 0;
    uint64_t bytes = layout.fileSize - layout.audioStart;
    uint8_t tag[3];
    // An ID3v1 tag is the last 128 bytes and starts with "TAG".
    if (container == Container::Native && bytes >= 128 && ReaderOf(file_)(layout.fileSize - 128, tag, 3) == 3 &&
        std::memcmp(tag, "TAG", 3) == 0) {
        bytes -= 128;
    }
    return bytes;
}

}  // namespace adec::flac
