#pragma once
// Read-only file access with explicit results: size, short reads, seek failure.
#include <cstdint>
#include <cstddef>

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

    // File size in bytes, or -1 when it cannot be told.
    int64_t Size() const;
    // Reads up to n bytes; returns the count read (short at the end of the file), -1 on error.
    int64_t Read(void* dst, size_t n);
    // Moves to an absolute position; false when the position is refused.
    bool Seek(int64_t position);
    int64_t Position() const;

private:
    int fd_ = -1;
};

}  // namespace adec::platform
