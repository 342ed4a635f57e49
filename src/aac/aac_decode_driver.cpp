#include "aac/aac_decode_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace adec::aac {
namespace {

// Opens as fopen(path, "rb") would (a folder opens too), and reads the 8 bytes alone.
bool StartsWithFtyp(const char* path, bool& isMp4) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t head[8] = {};
    size_t n = 0;
    while (n < sizeof head) {
        const ssize_t got = ::read(fd, head + n, sizeof head - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += static_cast<size_t>(got);
    }
    ::close(fd);
    isMp4 = n == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
    return true;
}

// The container of the file; false when it cannot be opened.
bool Container(const char* path, bool& isMp4) {
    errno = 0;  // the error report names only what failed during this call
    return path != nullptr && StartsWithFtyp(path, isMp4);
}

}  // namespace

bool CanOpen(const char* path) {
    bool isMp4 = false;
    return path != nullptr && StartsWithFtyp(path, isMp4);
}

bool DecodeAacFile(const char* path, const TAacDecodeRequest& request) {
    bool isMp4 = false;
    if (!Container(path, isMp4)) return false;
    if (isMp4) {
        DecodeMp4Aac(path, request);
    } else {
        DecodeRawAac(path, request);
    }
    return true;
}

bool ReadAacStreamFacts(const char* path, TAacFileInfo& info) {
    bool isMp4 = false;
    if (!Container(path, isMp4)) return false;
    if (isMp4) {
        ReadMp4AacFacts(path, info);
    } else {
        ReadRawAacFacts(path);
    }
    return true;
}

}  // namespace adec::aac
