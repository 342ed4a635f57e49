/*
 * Reads a file through a descriptor in one of two modes. Unbuffered, the kernel's file offset is
 * the position, and Read and Seek are direct system calls. Buffered, position_ takes its place,
 * and pread fills two stretches in memory without moving the kernel's offset. UseBuffer switches
 * modes and carries the position across. Opens and reads interrupted by a signal are retried.
 */
#include "platform/file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace adec::platform {

bool FileReader::Open(const char* path) {
    Close();
    if (path == nullptr) return false;
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    // A read-only open succeeds on a directory, so it is turned away here rather than at the first
    // read.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

// The buffer size survives, so a reader opened again stays buffered but starts at position 0 with
// nothing cached.
void FileReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    position_ = 0;
    for (Stretch& st : stretches_) st.at = 0, st.valid = 0;
}

void FileReader::UseBuffer(size_t bytes) {
    if (bufferBytes_ == bytes) return;
    const int64_t at = Position();  // where the reader stands, in the mode it leaves
    bufferBytes_ = bytes;
    for (Stretch& st : stretches_) {
        st.bytes.assign(bytes, 0);
        st.at = 0;
        st.valid = 0;
    }
    if (bytes != 0) {
        position_ = std::max<int64_t>(at, 0);
    } else if (fd_ >= 0 && at >= 0) {
        ::lseek(fd_, static_cast<off_t>(at), SEEK_SET);
    }
}

int64_t FileReader::ReadAt(int64_t at, unsigned char* out, size_t n) const {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes have arrived is returned as a short count; -1 means that
            // nothing was read.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

// Each pass copies what a stretch holds at position_, or refills the older one and goes round
// again. With 4096-byte buffers and bytes 0 to 4095 held, a read of 10 at 4090 copies 6, loads the
// file from 4096 into the other stretch, then copies the remaining 4.
int64_t FileReader::ReadBuffered(unsigned char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        bool copied = false;
        for (int k : {newer_, 1 - newer_}) {
            Stretch& st = stretches_[k];
            const int64_t end = st.at + static_cast<int64_t>(st.valid);
            if (position_ < st.at || position_ >= end) continue;
            const size_t take = std::min(n - done, static_cast<size_t>(end - position_));
            std::memcpy(out + done, st.bytes.data() + (position_ - st.at), take);
            done += take;
            position_ += static_cast<int64_t>(take);
            newer_ = k;
            copied = true;
            break;
        }
        if (copied) continue;
        if (n - done >= bufferBytes_) {  // a large read goes straight to the caller
            const int64_t got = ReadAt(position_, out + done, n - done);
            if (got < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
            done += static_cast<size_t>(got);
            position_ += got;
            break;
        }
        Stretch& older = stretches_[1 - newer_];
        const int64_t got = ReadAt(position_, older.bytes.data(), bufferBytes_);
        if (got < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
        older.at = position_;
        older.valid = static_cast<size_t>(got);
        newer_ = 1 - newer_;
        // An empty fill means the end of the file; without this stop the loop would go on forever.
        if (got == 0) break;
    }
    return static_cast<int64_t>(done);
}

int64_t FileReader::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t FileReader::Read(void* dst, size_t n) {
    if (fd_ < 0) return -1;
    auto* out = static_cast<unsigned char*>(dst);
    if (bufferBytes_ != 0) return ReadBuffered(out, n);
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd_, out + done, n - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool FileReader::Seek(int64_t position) {
    if (fd_ < 0 || position < 0) return false;
    if (bufferBytes_ != 0) {
        // The file size is not checked: a position past the end is accepted, and the next Read
        // then returns 0.
        position_ = position;
        return true;
    }
    return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

int64_t FileReader::Position() const {
    if (fd_ < 0) return -1;
    if (bufferBytes_ != 0) return position_;
    return static_cast<int64_t>(::lseek(fd_, 0, SEEK_CUR));
}

}  // namespace adec::platform
