#include "ogg/vorbis_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace adec::ogg {

VorbisFile::~VorbisFile() {
    if (open_) ov_clear(&vf_);  // also closes the stream
}

VorbisFile::OpenResult VorbisFile::Open(const char* path, bool reportNotVorbis) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "ERROR: Failed to open input file: %s\n", std::strerror(errno));
        return OpenResult::CannotOpen;
    }
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        // a folder or device is no input file
        std::fprintf(stderr, "ERROR: Failed to open input file: %s\n", std::strerror(EISDIR));
        std::fclose(f);
        return OpenResult::CannotOpen;
    }
    fileSize_ = st.st_size;
    if (ov_open(f, &vf_, nullptr, 0) < 0) {
        // on failure the stream is still ours to close
        if (reportNotVorbis) std::fprintf(stderr, "ERROR: Failed to open input as vorbis\n");
        std::fclose(f);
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
