#include "xiph/ogg_page_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace adec::xiph {
namespace {

// What a decoder library may read of a file plainly: one pass for the decode plus its header
// reads and seeks. Real files stay well inside; past it, the library is caught in a search
// through a file packed with false capture patterns.
constexpr uint64_t kPlainReadSlackBytes = uint64_t{1} << 20;
// Capture patterns a plain read may hold: real pages are hundreds of bytes or more, so real
// files hold far fewer than one per KB. Each false one costs libogg a checksum of up to 64 KB.
constexpr uint64_t kPlainCapturesPerKb = 1;
constexpr uint64_t kPlainCaptureSlack = 64;
// A file that changes size while libvorbisfile or libopusfile reads it can leave their backward
// page search scanning from offset 0 again and again, without end (an end before the pages
// already read). So the stream's end stays where the file ended when it was opened, or past the
// last byte read when the file grew, whatever the file does later; and reads fail as read errors
// (which end every search of both libraries) once they meet the end before that size, or add up
// to many times the file.
constexpr uint64_t kReadCapFactor = 16;
constexpr uint64_t kReadCapSlackBytes = uint64_t{64} << 20;

uint64_t CountCaptures(const uint8_t* buf, size_t n) {
    uint64_t count = 0;
    const void* at = buf;
    size_t left = n;
    while (left >= 4) {
        const void* hit = ::memmem(at, left, "OggS", 4);
        if (hit == nullptr) break;
        ++count;
        const size_t skip = static_cast<size_t>(static_cast<const uint8_t*>(hit) - static_cast<const uint8_t*>(at)) + 1;
        at = static_cast<const uint8_t*>(at) + skip;
        left -= skip;
    }
    return count;
}

}  // namespace

bool OggPageSource::PastPlainBudgets() const {
    return bytesRead_ > size_ + kPlainReadSlackBytes ||
           captures_ > bytesRead_ / 1024 * kPlainCapturesPerKb + kPlainCaptureSlack;
}

void OggPageSource::MapPages() {
    mapped_ = true;
    pages_.Build(file_, size_);
    if (fseeko(file_, static_cast<off_t>(pos_), SEEK_SET) != 0) pages_.KeepEverything();
}

size_t OggPageSource::Read(void* ptr, size_t size, size_t count) {
    if (file_ == nullptr) return 0;
    if (bytesRead_ > size_ * kReadCapFactor + kReadCapSlackBytes) {
        errno = EIO;  // both libraries take a read of 0 bytes with errno set as a read error
        return 0;
    }
    const size_t n = std::fread(ptr, size, count, file_);
    const uint64_t got = static_cast<uint64_t>(n) * size;
    const uint64_t at = pos_;
    pos_ += got;
    bytesRead_ += got;
    seenEnd_ = std::max(seenEnd_, pos_);
    if (!mapped_) {
        captures_ += CountCaptures(static_cast<const uint8_t*>(ptr), static_cast<size_t>(got));
        if (PastPlainBudgets()) MapPages();
    }
    if (mapped_) pages_.BlankNonPageBytes(at, static_cast<uint8_t*>(ptr), got);
    if (n == 0 && size * count > 0 && at < size_) errno = EIO;  // the file was cut short
    return n;
}

int OggPageSource::Seek(int64_t offset, int whence) {
    if (file_ == nullptr) return -1;
    if (whence == SEEK_END) {  // the end the file had when opened, or the bytes read since
        offset += static_cast<int64_t>(std::max(size_, seenEnd_));
        whence = SEEK_SET;
    }
    if ((whence == SEEK_SET && offset < 0) || fseeko(file_, static_cast<off_t>(offset), whence) != 0) return -1;
    pos_ = static_cast<uint64_t>(ftello(file_));
    return 0;
}

int OggPageSource::Close() {
    if (file_ == nullptr) return 0;
    const int rc = std::fclose(file_);
    file_ = nullptr;
    return rc;
}

}  // namespace adec::xiph
