#include "ogg/vorbis_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/error_report.h"
#include "xiph/ogg_page_source.h"

namespace adec::ogg {
namespace {

using xiph::OggPageSource;

size_t ReadPages(void* ptr, size_t size, size_t count, void* datasource) {
    return static_cast<OggPageSource*>(datasource)->Read(ptr, size, count);
}

int SeekPages(void* datasource, ogg_int64_t offset, int whence) {
    return static_cast<OggPageSource*>(datasource)->Seek(offset, whence);
}

long TellPages(void* datasource) { return static_cast<long>(static_cast<OggPageSource*>(datasource)->Tell()); }

int ClosePages(void* datasource) {
    auto* source = static_cast<OggPageSource*>(datasource);
    const int rc = source->Close();
    delete source;
    return rc;
}

constexpr ov_callbacks kPageCallbacks = {ReadPages, SeekPages, ClosePages, TellPages};

}  // namespace

VorbisFile::~VorbisFile() {
    if (open_) ov_clear(&vf_);  // also closes the stream
}

VorbisFile::OpenResult VorbisFile::Open(const char* path, bool reportNotVorbis) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        platform::ReportLine(ADEC_E_OPEN, "ERROR: Failed to open input file: %s", std::strerror(errno));
        return OpenResult::CannotOpen;
    }
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        // a folder or device is no input file
        platform::ReportLine(ADEC_E_OPEN, "ERROR: Failed to open input file: %s", std::strerror(EISDIR));
        std::fclose(f);
        return OpenResult::CannotOpen;
    }
    fileSize_ = st.st_size;
    // libvorbisfile reads through the guard against files packed with capture patterns
    auto* source = new OggPageSource(f, static_cast<uint64_t>(std::max<int64_t>(fileSize_, 0)));
    if (ov_open_callbacks(source, &vf_, nullptr, 0, kPageCallbacks) < 0) {
        // on failure the stream is still ours to close
        if (reportNotVorbis) platform::ReportLine(ADEC_E_FORMAT, "ERROR: Failed to open input as vorbis");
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

}  // namespace adec::ogg
