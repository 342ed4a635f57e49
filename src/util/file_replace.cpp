/*
 * Replaces a file by filling a temporary sibling and renaming it over the resolved target. Both
 * entry points first resolve and check the target, then fill the temporary file, from memory or by
 * copying and editing, and finally commit it. The temporary object owns its descriptor and path,
 * so an early return closes and unlinks it. System call failures are noted for the caller at the
 * point where they happen, before a later call can change errno.
 */
#include "util/file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/error_report.h"

namespace adec::util {
namespace {

// Notes the reason of a failure for the caller (the exports hand it out) and fails.
bool Fail(int code) {
    platform::NoteSystemError(code);
    return false;
}

bool WriteAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        // A write may take fewer bytes than asked, so the loop advances by what was accepted and
        // retries when a signal interrupts it.
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool PWriteAll(int fd, const uint8_t* data, size_t n, off_t at) {
    while (n > 0) {
        // The offset is passed explicitly and advanced with the data, so the descriptor's own
        // position plays no part.
        ssize_t w = ::pwrite(fd, data, n, at);
        if (w < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        data += w;
        at += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The file that a write must land in: a symbolic link's target, resolved.
bool ResolveTarget(const char* path, std::string& target, struct stat& st) {
    if (path == nullptr) return false;
    // With a null second argument realpath allocates the result, which is freed once copied.
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) return Fail(errno);
    target = real;
    std::free(real);
    // a file the caller may not write must not be replaced by a rename either
    if (::stat(target.c_str(), &st) != 0) return Fail(errno);
    // Only regular files qualify, since a rename would put a plain file in place of a device or
    // pipe.
    if (!S_ISREG(st.st_mode)) return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return ::access(target.c_str(), W_OK) == 0 || Fail(errno);
}

// Best effort: an attribute that cannot be read or set is skipped and the replacement goes on.
// Sizes are queried first with a null buffer, then the data is fetched.
void CopyExtendedAttributes(int from, int to) {
    ssize_t len = ::flistxattr(from, nullptr, 0);
    if (len <= 0) return;
    std::string names(static_cast<size_t>(len), '\0');
    len = ::flistxattr(from, names.data(), names.size());
    if (len <= 0) return;
    for (size_t i = 0; i < static_cast<size_t>(len);) {
        const char* name = names.c_str() + i;
        ssize_t vlen = ::fgetxattr(from, name, nullptr, 0);
        if (vlen >= 0) {
            std::string value(static_cast<size_t>(vlen), '\0');
            vlen = ::fgetxattr(from, name, value.data(), value.size());
            if (vlen >= 0) ::fsetxattr(to, name, value.data(), static_cast<size_t>(vlen), 0);
        }
        // The list is a run of NUL-terminated names, so the step is the name's length plus its
        // terminator: after "user.a" the next name starts 7 bytes on.
        i += std::strlen(name) + 1;
    }
}

// A temporary file beside the target, created exclusively under an unpredictable name.
class TempFile {
public:
    explicit TempFile(const std::string& target) {
        std::string dir = target.substr(0, target.rfind('/') + 1);
        std::string base = target.substr(target.rfind('/') + 1);
        // The same folder keeps the later rename within one file system, as rename requires. For
        // /m/a.mp3 the template is /m/.a.mp3.adec-XXXXXX, and mkostemp overwrites the X's in path_
        // itself.
        path_ = dir + "." + base + ".adec-XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            Fail(errno);
            // An empty path tells the destructor that there is nothing to unlink.
            path_.clear();
        }
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // An editor that saves by renaming a new file into place leaves the old descriptor on the
    // former file, so the path must be opened again before metadata and sync are applied.
    bool Reopen() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        return fd_ >= 0 || Fail(errno);
    }

    // Syncs, takes over the original's metadata and renames over it.
    bool Commit(const std::string& target, const struct stat& original) {
        int src = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (src >= 0) {
            CopyExtendedAttributes(src, fd_);
            ::close(src);
        }
        // Ownership is set before the mode because changing the owner can clear the set-user-ID
        // and set-group-ID bits, which fchmod then restores.
        if (::fchown(fd_, original.st_uid, original.st_gid) != 0) {
            // not permitted for other users' files; the group alone may still be kept
            if (::fchown(fd_, static_cast<uid_t>(-1), original.st_gid) != 0) {}
        }
        if (::fchmod(fd_, original.st_mode & 07777) != 0) return Fail(errno);
        // The data must reach the disk before the rename; otherwise a crash could leave the new
        // name on incomplete contents.
        if (::fsync(fd_) != 0) return Fail(errno);
        if (::close(fd_) != 0) {
            // The descriptor is given up even when close fails, so the destructor must not close
            // it a second time.
            fd_ = -1;
            return Fail(errno);
        }
        fd_ = -1;
        if (::rename(path_.c_str(), target.c_str()) != 0) return Fail(errno);
        // The temporary name no longer exists after the rename, so the destructor is left nothing
        // to unlink.
        path_.clear();
        std::string dir = target.substr(0, target.rfind('/') + 1);
        // Syncing the folder makes the rename itself durable. The contents are already replaced by
        // now, so a failure here doesn't turn the result into false.
        int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return true;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The patches are written in the order given, so where two overlap the later one wins. The file is
// opened without truncation and keeps its other bytes.
bool PatchInPlace(const std::string& target, std::span<const InPlacePatch> patches) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    bool ok = true;
    for (const auto& patch : patches) {
        if (!PWriteAll(fd, patch.bytes.data(), patch.bytes.size(), static_cast<off_t>(patch.offset))) {
            ok = false;
            break;
        }
    }
    if (ok && ::fsync(fd) != 0) ok = Fail(errno);
    if (::close(fd) != 0) ok = Fail(errno);
    return ok;
}

bool PatchesFit(std::span<const InPlacePatch> patches, int64_t size) {
    // An empty list is refused, so a caller that supplied no patches gets a failure from the
    // fallback instead of a success that changed nothing.
    if (patches.empty()) return false;
    for (const auto& patch : patches) {
        if (patch.offset < 0 || patch.offset + static_cast<int64_t>(patch.bytes.size()) > size) return false;
    }
    return true;
}

bool CopyInto(int dst, const std::string& source) {
    int src = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) return Fail(errno);
    uint8_t buffer[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(src, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = Fail(errno);
        // A read of 0 is the end of the file and leaves ok true; an error has already set it to
        // false.
        if (got <= 0) break;
        if (!WriteAll(dst, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    ::close(src);
    return ok;
}

}  // namespace

bool ReplaceFileContents(const char* path, std::span<const uint8_t> contents,
                         std::span<const InPlacePatch> patches) {
    std::string target;
    struct stat st {};
    if (!ResolveTarget(path, target, st)) return false;
    if (st.st_nlink <= 1) {
        TempFile temp(target);
        if (temp.ok()) {
            // Once a temporary file exists its outcome is final: a failed write or commit returns
            // false and does not fall through to patching.
            return WriteAll(temp.fd(), contents.data(), contents.size()) && temp.Commit(target, st);
        }
    }
    // No replacement possible: only a same-length patch of tag bytes may be written. The
    // reason is the temporary file's, or the other hard links a rename would cut off.
    if (st.st_nlink > 1) platform::NoteSystemError(EMLINK);
    if (static_cast<int64_t>(contents.size()) != static_cast<int64_t>(st.st_size)) return false;
    if (!PatchesFit(patches, st.st_size)) return false;
    // The reason noted on the way here is reset, since the update can still succeed; patching
    // notes its own if it fails.
    platform::NoteSystemError(0);
    return PatchInPlace(target, patches);
}

bool ReplaceFileViaCopy(const char* path, const std::function<bool(const char* tempPath)>& edit) {
    std::string target;
    struct stat st {};
    if (!ResolveTarget(path, target, st)) return false;
    // There is no in-place fallback on this path, so a file with several hard links is refused
    // before anything is copied.
    if (st.st_nlink > 1) return Fail(EMLINK);
    TempFile temp(target);
    if (!temp.ok() || !CopyInto(temp.fd(), target)) return false;
    // When edit() declines, the temporary copy is removed by its destructor and the target has not
    // been touched.
    if (!edit(temp.path().c_str())) return false;
    // the editor may have rewritten the file by path; sync what is there now
    if (!temp.Reopen()) return false;
    return temp.Commit(target, st);
}

}  // namespace adec::util
