#include "opus/opus_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "util/endian.h"
#include "xiph/ogg_page_source.h"

namespace adec::opus {
namespace {

constexpr size_t kPageHeaderBytes = 27;
// The identification and comment headers; real files hold them in two pages, or a few more
// when the comments carry a picture. Past this many pages the header size is left unknown.
constexpr int kMaxHeaderPages = 4096;

// Bytes from the file's start to the end of the page on which the comment header (the
// stream's second packet) ends; 0 when the file does not start with such pages. Reads only
// the pages' headers and segment tables.
int64_t HeaderPagesEnd(FILE* f) {
    uint8_t header[kPageHeaderBytes];
    uint8_t lacing[255];
    int64_t pos = 0;
    uint32_t serial = 0;
    int packets = 0;
    for (int page = 0; page < kMaxHeaderPages; ++page) {
        if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return 0;
        if (std::fread(header, 1, sizeof header, f) != sizeof header || std::memcmp(header, "OggS", 4) != 0) return 0;
        const size_t segments = header[26];
        if (std::fread(lacing, 1, segments, f) != segments) return 0;
        if (page == 0) serial = util::GetLE32(header + 14);
        int64_t body = 0;
        int ended = 0;
        for (size_t i = 0; i < segments; ++i) {
            body += lacing[i];
            if (lacing[i] < 255) ++ended;
        }
        pos += static_cast<int64_t>(kPageHeaderBytes + segments) + body;
        if (util::GetLE32(header + 14) != serial) continue;  // a page of another stream
        packets += ended;
        if (packets >= 2) return pos;
    }
    return 0;
}

using xiph::OggPageSource;

int ReadStream(void* stream, unsigned char* ptr, int nbytes) {
    auto* source = static_cast<OggPageSource*>(stream);
    const size_t n = source->Read(ptr, 1, static_cast<size_t>(nbytes));
    return n == 0 && source->Error() ? -1 : static_cast<int>(n);
}

int SeekStream(void* stream, opus_int64 offset, int whence) {
    return static_cast<OggPageSource*>(stream)->Seek(offset, whence);
}

opus_int64 TellStream(void* stream) { return static_cast<OggPageSource*>(stream)->Tell(); }

int CloseStream(void* stream) {
    auto* source = static_cast<OggPageSource*>(stream);
    const int rc = source->Close();
    delete source;
    return rc;
}

constexpr OpusFileCallbacks kCallbacks = {ReadStream, SeekStream, TellStream, CloseStream};

}  // namespace

OpusFile::~OpusFile() {
    if (of_ != nullptr) op_free(of_);  // also closes the file
}

OpusFile::OpenResult OpusFile::Open(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return OpenResult::CannotOpen;
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {  // a folder or device is no input file
        std::fclose(f);
        return OpenResult::CannotOpen;
    }
    fileSize_ = st.st_size;
    headerBytes_ = HeaderPagesEnd(f);
    if (fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return OpenResult::CannotOpen;
    }
    // libopusfile reads through the guard against files packed with capture patterns
    auto* source = new OggPageSource(f, static_cast<uint64_t>(fileSize_ > 0 ? fileSize_ : 0));
    int error = 0;
    of_ = op_open_callbacks(source, &kCallbacks, nullptr, 0, &error);
    if (of_ == nullptr) {
        CloseStream(source);  // on failure the stream is still ours to close
        return OpenResult::NotOpus;
    }
    return OpenResult::Ok;
}

int64_t OpusFile::TotalSamples() const {
    const ogg_int64_t total = op_pcm_total(of_, 0);
    return total > 0 ? static_cast<int64_t>(total) : 0;
}

int64_t OpusFile::AudioBytes() const {
    const opus_int64 link = op_raw_total(of_, 0);
    if (link <= 0) return 0;
    return link > headerBytes_ ? link - headerBytes_ : 0;
}

}  // namespace adec::opus
