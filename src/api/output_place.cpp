#include "api/output_place.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "adec.h"

namespace adec::api {
namespace {

constexpr int kTempAttempts = 32;

// The folder part of a path ("." for a bare name) and its last part.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new empty file beside `target`, created exclusively with `mode`; false with sysError set
// when none can be.
bool CreateTemp(const std::string& target, mode_t mode, bool keepMode, std::string& tempPath, int& sysError) {
    std::string folder, name;
    SplitPath(target, folder, name);
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int i = 0; i < kTempAttempts; ++i) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        tempPath = folder + "/." + name + suffix + ".part";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            // the creation mode was masked by the umask; an existing output keeps its own bits
            if (keepMode) (void)::fchmod(fd, mode);
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) break;
    }
    sysError = errno;
    tempPath.clear();
    return false;
}

}  // namespace

bool SameFile(const char* a, const char* b) {
    struct stat sa {}, sb {};
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

OutputPlace::~OutputPlace() {
    if (temporary_ && !write_.empty()) ::unlink(write_.c_str());
}

int OutputPlace::Open(const char* inPath, const char* outPath, int& sysError) {
    if (SameFile(inPath, outPath)) return ADEC_E_SAME_FILE;
    struct stat st {};
    const bool exists = ::stat(outPath, &st) == 0;
    target_ = outPath;
    if (exists && !S_ISREG(st.st_mode)) {
        write_ = outPath;
        return ADEC_OK;
    }
    // A link names its target: the target is replaced, the link stays.
    if (exists) {
        if (char* real = ::realpath(outPath, nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    if (!CreateTemp(target_, exists ? (st.st_mode & 07777) : 0666, exists, write_, sysError)) return ADEC_E_WRITE;
    temporary_ = true;
    return ADEC_OK;
}

int OutputPlace::Commit(int& sysError) {
    if (!temporary_) return ADEC_OK;
    if (::rename(write_.c_str(), target_.c_str()) != 0) {
        sysError = errno;
        return ADEC_E_WRITE;
    }
    temporary_ = false;
    return ADEC_OK;
}

}  // namespace adec::api
