/*
 * Writes PCM as a WAV file so that a regular output is either replaced whole or left alone.
 * WriteWavOutput compares input and output first, then takes one of two routes: WriteDirect for an
 * existing path that is not a regular file, or a temporary file in the target's folder that is
 * written, closed and renamed, in that order. Both routes send header and samples through
 * WriteWav, and the error number of the step that failed travels back in sysError.
 */
#include "api/wav_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "adec.h"
#include "util/endian.h"

namespace adec::api {
namespace {

constexpr int kTempAttempts = 32;
// The RIFF size field has 32 bits and counts up to 60 bytes beyond the samples (4 + 8 + 40 + 8),
// so this limit keeps the sum from wrapping.
constexpr uint64_t kMaxRiffData = 0xFFFFFFFFu - 64;

// A pipe or terminal may take fewer bytes than offered, so the loop advances by what was accepted;
// a write that takes nothing becomes EIO, which keeps the loop from spinning.
bool WriteAll(int fd, const uint8_t* data, size_t n, int& sysError) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            sysError = errno;
            return false;
        }
        if (put == 0) {
            sysError = EIO;
            return false;
        }
        data += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

bool WriteWav(int fd, const WavFormat& format, std::span<const uint8_t> pcm, int& sysError) {
    if (pcm.size() > kMaxRiffData) {
        sysError = EFBIG;
        return false;
    }
    const auto dataSize = static_cast<uint32_t>(pcm.size());
    uint8_t header[8 + 4 + 8 + 40 + 8];
    size_t n = 0;
    auto put = [&](const void* bytes, size_t len) {
        std::memcpy(header + n, bytes, len);
        n += len;
    };
    uint8_t word[4];
    put("RIFF", 4);
    // Counts everything after this field: with a 16-byte format body and 1000 bytes of samples, 4
    // + 8 + 16 + 8 + 1000 = 1036.
    util::PutLE32(word, static_cast<uint32_t>(4 + 8 + format.size + 8) + dataSize);
    put(word, 4);
    put("WAVEfmt ", 8);
    util::PutLE32(word, static_cast<uint32_t>(format.size));
    put(word, 4);
    put(format.bytes, format.size);
    put("data", 4);
    util::PutLE32(word, dataSize);
    put(word, 4);
    return WriteAll(fd, header, n, sysError) && WriteAll(fd, pcm.data(), pcm.size(), sysError);
}

// The folder part of a path ("." for a bare name) and its last part.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside `target`, created exclusively with `mode`; -1 with sysError set when none can be.
int CreateTemp(const std::string& target, mode_t mode, std::string& tempPath, int& sysError) {
    std::string folder, name;
    SplitPath(target, folder, name);
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int i = 0; i < kTempAttempts; ++i) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        tempPath = folder + "/." + name + suffix + ".part";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        // Only a name already taken is worth another random try; a missing folder or refused
        // permission would fail the same way each time.
        if (errno != EEXIST) break;
    }
    sysError = errno;
    return -1;
}

int WriteDirect(const char* outPath, const WavFormat& format, std::span<const uint8_t> pcm, int& sysError) {
    // Neither O_CREAT nor O_TRUNC is needed: the caller found something here that is not a regular
    // file.
    const int fd = ::open(outPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        sysError = errno;
        return ADEC_E_WRITE;
    }
    bool ok = WriteWav(fd, format, pcm, sysError);
    // Closing can report a write error that was held back; an earlier error keeps its place in
    // sysError.
    if (::close(fd) != 0 && ok) {
        sysError = errno;
        ok = false;
    }
    return ok ? ADEC_OK : ADEC_E_WRITE;
}

}  // namespace

WavFormat PlainFormat16(int channels, int sampleRate) {
    WavFormat f{};
    f.size = 16;
    util::PutLE16(f.bytes, 1);
    util::PutLE16(f.bytes + 2, static_cast<uint16_t>(channels));
    util::PutLE32(f.bytes + 4, static_cast<uint32_t>(sampleRate));
    // Bytes per second: 44100 Hz with 2 channels gives 176400, and the block size below is 4.
    util::PutLE32(f.bytes + 8, static_cast<uint32_t>(sampleRate) * 2u * static_cast<uint32_t>(channels));
    util::PutLE16(f.bytes + 12, static_cast<uint16_t>(2 * channels));
    util::PutLE16(f.bytes + 14, 16);
    return f;
}

bool SameFile(const char* a, const char* b) {
    struct stat sa {}, sb {};
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int WriteWavOutput(const char* inPath, const char* outPath, const WavFormat& format, std::span<const uint8_t> pcm,
                   int& sysError) {
    sysError = 0;
    if (SameFile(inPath, outPath)) return ADEC_E_SAME_FILE;
    struct stat st {};
    const bool exists = ::stat(outPath, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return WriteDirect(outPath, format, pcm, sysError);
    // A link names its target: the target is replaced, the link stays.
    std::string target = outPath;
    if (exists) {
        char* real = ::realpath(outPath, nullptr);
        if (real != nullptr) {
            target = real;
            std::free(real);
        }
    }
    std::string temp;
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    const int fd = CreateTemp(target, mode, temp, sysError);
    if (fd < 0) return ADEC_E_WRITE;
    // the creation mode was masked by the umask; an existing file keeps its own bits
    if (exists) (void)::fchmod(fd, mode);
    bool ok = WriteWav(fd, format, pcm, sysError);
    if (::close(fd) != 0 && ok) {
        sysError = errno;
        ok = false;
    }
    // Renaming comes after the close so that late write errors still leave the old file in place.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        sysError = errno;
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok ? ADEC_OK : ADEC_E_WRITE;
}

}  // namespace adec::api
