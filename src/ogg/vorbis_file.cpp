#include "ogg/vorbis_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "ogg/ogg_page_map.h"
#include "platform/error_report.h"

namespace adec::ogg {
namespace {

// What libvorbisfile may read of a file plainly: one pass for the decode plus its header
// reads and seeks. Real files stay well inside; past it, libvorbisfile is caught in its
// backward search through a file packed with false capture patterns.
constexpr uint64_t kPlainReadSlackBytes = uint64_t{1} << 20;
// Capture patterns a plain read may hold: real pages are hundreds of bytes or more, so real
// files hold far fewer than one per KB. Each false one costs libogg a checksum of up to 64 KB.
constexpr uint64_t kPlainCapturesPerKb = 1;
constexpr uint64_t kPlainCaptureSlack = 64;
// A file that changes size while libvorbisfile reads it can leave libvorbisfile's backward page
// search scanning from offset 0 again and again, without end (an end before the pages it has
// read). So the stream's end stays where the file ended when it was opened, or past the last
// byte read when the file grew, whatever the file does later; and reads fail as read errors
// (which end every search of libvorbisfile) once they meet the end before that size, or add up
// to many times the file.
constexpr uint64_t kReadCapFactor = 16;
constexpr uint64_t kReadCapSlackBytes = uint64_t{64} << 20;

// The stream that libvorbisfile reads: the file as it is, until the reads run past the plain
// budgets; from then on with the bytes that lie in no page blanked. So an ordinary open reads
// only the file's head and tail, and the page map costs its one pass only where it pays.
struct PageSource {
    FILE* file = nullptr;
    uint64_t pos = 0;
    uint64_t size = 0;
    uint64_t bytesRead = 0;
    uint64_t seenEnd = 0;  // past the last byte read
    uint64_t captures = 0;
    bool mapped = false;
    OggPageMap pages;
};

uint64_t CountCaptures(const uint8_t* buf, size_t n) {
    uint64_t count = 0;
    const void* at = buf;
    size_t left = n;
    while (left >= 4) {
        const void* hit = ::memmem(at, left, "OggS", 4);
        if (hit == nullptr) break;
        ++count;
        const size_t skip = static_cast<size_t>(static_cast<const uint8_t*>(hit) - static_cast<const uint8_t*>(at)) + 1;
        at = static_cast<const uint8_t*>(at) + skip;
        left -= skip;
    }
    return count;
}

bool PastPlainBudgets(const PageSource& s) {
    return s.bytesRead > s.size + kPlainReadSlackBytes ||
           s.captures > s.bytesRead / 1024 * kPlainCapturesPerKb + kPlainCaptureSlack;
}

void MapPages(PageSource& source) {
    source.mapped = true;
    source.pages.Build(source.file, source.size);
    if (fseeko(source.file, static_cast<off_t>(source.pos), SEEK_SET) != 0) source.pages.KeepEverything();
}

size_t ReadPages(void* ptr, size_t size, size_t count, void* datasource) {
    auto* source = static_cast<PageSource*>(datasource);
    if (source->bytesRead > source->size * kReadCapFactor + kReadCapSlackBytes) {
        errno = EIO;  // libvorbisfile takes a read of 0 bytes with errno set as a read error
        return 0;
    }
    const size_t n = std::fread(ptr, size, count, source->file);
    const uint64_t got = static_cast<uint64_t>(n) * size;
    const uint64_t at = source->pos;
    source->pos += got;
    source->bytesRead += got;
    source->seenEnd = std::max(source->seenEnd, source->pos);
    if (!source->mapped) {
        source->captures += CountCaptures(static_cast<const uint8_t*>(ptr), static_cast<size_t>(got));
        if (PastPlainBudgets(*source)) MapPages(*source);
    }
    if (source->mapped) source->pages.BlankNonPageBytes(at, static_cast<uint8_t*>(ptr), got);
    if (n == 0 && size * count > 0 && at < source->size) errno = EIO;  // the file was cut short
    return n;
}

int SeekPages(void* datasource, ogg_int64_t offset, int whence) {
    auto* source = static_cast<PageSource*>(datasource);
    if (whence == SEEK_END) {  // the end the file had when opened, or the bytes read since
        offset += static_cast<ogg_int64_t>(std::max(source->size, source->seenEnd));
        whence = SEEK_SET;
    }
    if ((whence == SEEK_SET && offset < 0) || fseeko(source->file, static_cast<off_t>(offset), whence) != 0) return -1;
    source->pos = static_cast<uint64_t>(ftello(source->file));
    return 0;
}

long TellPages(void* datasource) { return static_cast<long>(static_cast<PageSource*>(datasource)->pos); }

int ClosePages(void* datasource) {
    auto* source = static_cast<PageSource*>(datasource);
    const int rc = std::fclose(source->file);
    delete source;
    return rc;
}

constexpr ov_callbacks kPageCallbacks = {ReadPages, SeekPages, ClosePages, TellPages};

void ReportOpenFailure(int code) {
    std::string line = "ERROR: Failed to open input file: ";
    line += std::strerror(code);
    line += '\n';
    platform::Diagnose(ADEC_E_OPEN, line.c_str());
}

}  // namespace

VorbisFile::~VorbisFile() {
    if (open_) ov_clear(&vf_);  // also closes the stream
}

VorbisFile::OpenResult VorbisFile::Open(const char* path, bool reportNotVorbis) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        ReportOpenFailure(errno);
        return OpenResult::CannotOpen;
    }
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        // a folder or device is no input file
        ReportOpenFailure(EISDIR);
        std::fclose(f);
        return OpenResult::CannotOpen;
    }
    fileSize_ = st.st_size;
    auto* source = new PageSource;
    source->file = f;
    source->size = static_cast<uint64_t>(std::max<int64_t>(fileSize_, 0));
    if (ov_open_callbacks(source, &vf_, nullptr, 0, kPageCallbacks) < 0) {
        // on failure the stream is still ours to close
        if (reportNotVorbis) platform::Diagnose(ADEC_E_FORMAT, "ERROR: Failed to open input as vorbis\n");
        ClosePages(source);
        return OpenResult::NotVorbis;
    }
    open_ = true;
    return OpenResult::Ok;
}

int VorbisFile::Channels() {
    vorbis_info* info = ov_info(&vf_, 0);
    return info != nullptr && info->channels > 0 ? info->channels : 0;
}

long VorbisFile::Rate() {
    vorbis_info* info = ov_info(&vf_, 0);
    // A 64-bit long takes rates past the int range that a 32-bit libvorbis already refuses.
    return info != nullptr && info->rate > 0 && info->rate <= INT32_MAX ? info->rate : 0;
}

int64_t VorbisFile::TotalSamples() {
    ogg_int64_t total = ov_pcm_total(&vf_, 0);
    return total > 0 ? static_cast<int64_t>(total) : 0;
}

int SizeResult(int64_t fileSize) { return fileSize > INT_MAX ? INT_MAX : static_cast<int>(fileSize); }

}  // namespace adec::ogg
