/*
 * Holds the messages, exit codes and record reading that the verbs share. ReadRecord fills a
 * record with RecordFor, calls the library and, on failure, has InputFailure turn the result code
 * into text. For a format failure that text also compares the file's content with its extension
 * through LooksLike, which MisnamedWarning uses for files that were read.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "json.h"
#include "output.h"
#include "sniff.h"
#include "verbs.h"

namespace adec_cli {

int UsageError(const char* verb, const std::string& message) {
    std::fprintf(stderr, "adec %s: %s (adec %s --help)\n", verb, message.c_str(), verb);
    return kExitUsage;
}

void Warn(const char* verb, const std::string& message) {
    std::fprintf(stderr, "adec %s: %s\n", verb, message.c_str());
}

int FileFailed(const char* verb, const std::string& path, const std::string& what) {
    Warn(verb, path + ": " + what);
    return kExitFailed;
}

// Clears the record and stores the path in it. A path as long as the field is refused because the
// terminator would not fit, and one with an embedded NUL because the library would see a shorter
// path.
bool RecordFor(const std::string& path, TMetaData& meta) {
    std::memset(&meta, 0, sizeof meta);
    if (path.size() >= sizeof meta.FilePath || path.find('\0') != std::string::npos) return false;
    std::memcpy(meta.FilePath, path.c_str(), path.size() + 1);
    return true;
}

const char* const kNotSeekable = "cannot open the file: a pipe or device, not a file the library can seek in";

std::string OpenFailure(const std::string& path, int sysErrno) {
    if (sysErrno == ESPIPE) return kNotSeekable;
    // A failure without an errno is reported as an I/O error rather than as success.
    std::string why = Reason(sysErrno != 0 ? sysErrno : EIO);
    struct stat link{};
    // stat-like calls follow links but lstat does not: when the target is reported missing and the
    // name itself exists as a link, the link is dangling.
    if (sysErrno == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) why += " (a dangling link)";
    return "cannot open the file: " + why;
}

// "it looks like an Ogg file, but its extension names MP3", or "" when content and name agree.
std::string LooksLike(const std::string& path) {
    const std::string content = FormatByContent(path), named = FormatByExtension(path);
    if (content.empty() || content == named) return "";
    const bool vowel = content == "MP3" || content == "MP4" || content == "Ogg";
    return "it looks like " + std::string(vowel ? "an " : "a ") + content + " file, but its extension names " + named;
}

std::string FormatFailure(const std::string& path) {
    const std::string looks = LooksLike(path);
    return looks.empty() ? "not a readable audio file" : "not a readable audio file (" + looks + ")";
}

std::string InputFailure(const std::string& path, int rc, int sysErrno) {
    switch (rc) {
        case ADEC_E_OPEN: return OpenFailure(path, sysErrno);
        case ADEC_E_FORMAT: return FormatFailure(path);
        case ADEC_E_DAMAGED: return "damaged: nothing could be decoded";
        case ADEC_E_NO_MEMORY: return "out of memory";
        default: return "the library refused the request (result " + std::to_string(rc) + ")";
    }
}

std::string MisnamedWarning(const std::string& path) {
    const std::string looks = LooksLike(path);
    return looks.empty() ? "" : path + ": " + looks + " (read as " + FormatByExtension(path) + ")";
}

std::string NotSeekable(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return "";
    // Gives an empty text for other kinds of file and also when stat fails, so a missing file is
    // not reported here.
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode) ? kNotSeekable : "";
}

// For callers without a result code: an access problem is looked for first, and only if there is
// none is the format blamed.
std::string ReadFailure(const std::string& path) {
    const std::string why = WhyUnreadable(path);
    return why.empty() ? FormatFailure(path) : "cannot open the file: " + why;
}

bool ReadRecord(const std::string& path, TMetaData& meta, std::string& error, TMetaDataExt* ext) {
    if (!RecordFor(path, meta)) {
        error = "path too long";
        return false;
    }
    int sysErrno = 0;
    // `error` is written only on failure, so the caller must go by the return value.
    const int rc = AdecReadMetaData(path.c_str(), &meta, ext, &sysErrno);
    if (rc != ADEC_OK) error = InputFailure(path, rc, sysErrno);
    return rc == ADEC_OK;
}

bool PrintJson(const std::string& json, bool pretty) { return WriteStdout((pretty ? Pretty(json) : json) + "\n"); }

}  // namespace adec_cli
