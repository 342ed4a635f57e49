#pragma once
// Read-only file access with explicit results: size, short reads, seek failure.
#include <cstdint>
#include <cstddef>
#include <vector>

namespace adec::platform {

class FileReader {
public:
    FileReader() = default;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader() { Close(); }

    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // From here on reads go through a buffer of `bytes` (0: none) and seeks cost no system call:
    // small reads near each other (frame headers) then cost one read of the file between them.
    void UseBuffer(size_t bytes);

    // File size in bytes, or -1 when it cannot be told.
    int64_t Size() const;
    // Reads up to n bytes; returns the count read (short at the end of the file), -1 on error.
    int64_t Read(void* dst, size_t n);
    // Moves to an absolute position; false when the position is refused.
    bool Seek(int64_t position);
    int64_t Position() const;

private:
    int64_t ReadBuffered(unsigned char* out, size_t n);
    int64_t ReadAt(int64_t at, unsigned char* out, size_t n) const;

    int fd_ = -1;
    // Two stretches of the file, so that reads going back and forth between two places (a
    // file's head and its tail) do not read either again; the older one is refilled.
    struct Stretch {
        std::vector<unsigned char> bytes;
        int64_t at = 0;
        size_t valid = 0;
    };
    Stretch stretches_[2];
    size_t bufferBytes_ = 0;  // 0: unbuffered
    int newer_ = 0;           // the stretch filled or used last
    int64_t position_ = 0;    // of a buffered reader
};

}  // namespace adec::platform
