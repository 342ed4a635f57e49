/*
 * Tests, measures and shortens files, with -1 or false standing for failure. Truncation relies on
 * the length lookup, which in turn measures an open stream.
 */
#include "util/file_helpers.h"

#include <cerrno>
#include <unistd.h>

namespace adec::util {

int FileExists(const char* path) {
    if (path == nullptr) return 0;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    std::fclose(f);
    return 1;
}

int32_t FileLength(const char* path) {
    if (path == nullptr) return -1;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    int32_t size = StreamSize(f);
    std::fclose(f);
    return size;
}

int32_t StreamSize(FILE* stream) {
    // The position is saved and restored, so a caller can measure a stream it is still reading.
    long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(stream);
    std::fseek(stream, here, SEEK_SET);
    if (size < 0 || size > INT32_MAX) return -1;
    return static_cast<int32_t>(size);
}

bool TruncateFile(const char* path, int64_t n) {
    if (path == nullptr || n < 0) return false;
    // A file longer than INT32_MAX measures as -1 and is therefore refused here.
    int64_t size = FileLength(path);
    if (size < 0) return false;
    // Only shortening reaches truncate, which would otherwise extend the file with zeros.
    if (n >= size) return true;
    int rc;
    do {
        rc = ::truncate(path, static_cast<off_t>(n));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace adec::util
