#pragma once
// Small file helpers over stdio.
#include <cstdint>
#include <cstdio>

namespace adec::util {

// 1 when the file can be opened for binary reading.
int FileExists(const char* path);
// Size in bytes, or -1 when the file cannot be opened.
int32_t FileLength(const char* path);
// Size of an open stream in bytes; its position is restored. -1 when it cannot be told.
int32_t StreamSize(FILE* stream);
// Keeps only the first n bytes of the file.
bool TruncateFile(const char* path, int64_t n);

// Closes a stdio stream when it goes out of scope.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};

}  // namespace adec::util
