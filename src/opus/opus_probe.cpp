#include "opus/opus_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#include <opus.h>

#include "util/endian.h"
#include "xiph/comment_list.h"
#include "xiph/ogg_pages.h"

namespace adec::opus {
namespace {

using xiph::OggPageView;

// The first read covers the headers of a file with a small cover picture and its first audio
// page; the last read holds the largest page an Ogg file can have.
constexpr size_t kHeadBytes = size_t{64} << 10;
constexpr size_t kTailBytes = size_t{64} << 10;
constexpr size_t kGrowBytes = size_t{16} << 10;
// Comment headers larger than a reader takes are left to libopusfile.
constexpr size_t kMaxHeaderBytes = xiph::kMaxVorbisCommentBytes + (size_t{1} << 20);
constexpr size_t kMaxPacketSamples = 120 * 48;  // 120 ms at 48 kHz

// Capture patterns that the bytes read may hold before the file is taken for one packed with
// false ones (the guarded reads of libopusfile's open would then see it otherwise).
bool FewCaptures(std::span<const uint8_t> bytes) {
    uint64_t count = 0;
    const uint8_t* at = bytes.data();
    const uint8_t* const end = bytes.data() + bytes.size();
    while (end - at >= 4) {
        const auto* hit = static_cast<const uint8_t*>(std::memchr(at, 'O', static_cast<size_t>(end - at - 3)));
        if (hit == nullptr) break;
        count += std::memcmp(hit, "OggS", 4) == 0;
        at = hit + 1;
    }
    return count <= bytes.size() / 2048 + 32;
}

int64_t Granule(const OggPageView& page) {
    return static_cast<int64_t>(uint64_t{util::GetLE32(page.data + 6)} | uint64_t{util::GetLE32(page.data + 10)} << 32);
}

class Fd {
public:
    explicit Fd(const char* path) {
        do {
            fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO does not hold the open up
        } while (fd_ < 0 && errno == EINTR);
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

    // Exactly n bytes from pos into dst.
    bool ReadAt(uint8_t* dst, size_t n, int64_t pos) const {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_ = -1;
};

// The file's first bytes, read further on demand.
class Head {
public:
    Head(const Fd& fd, int64_t size, std::vector<uint8_t>& bytes) : fd_(fd), size_(size), bytes_(bytes) {
        bytes_.clear();
    }
    // Makes sure the first n bytes are held; false past the end of the file or on a failed read.
    bool Hold(size_t n) {
        if (n <= bytes_.size()) return true;
        if (static_cast<uint64_t>(n) > static_cast<uint64_t>(size_)) return false;
        // with room for a page or two more: the headers and the first audio page come in order
        const size_t want = static_cast<size_t>(std::min<uint64_t>(n + kGrowBytes, static_cast<uint64_t>(size_)));
        const size_t had = bytes_.size();
        bytes_.resize(want);
        return fd_.ReadAt(bytes_.data() + had, want - had, static_cast<int64_t>(had));
    }
    // The whole page at pos, when it lies in the file.
    std::optional<OggPageView> PageAt(size_t pos) {
        if (!Hold(pos + xiph::kPageHeaderBytes)) return std::nullopt;
        if (!Hold(pos + xiph::kPageHeaderBytes + bytes_[pos + 26])) return std::nullopt;
        size_t body = 0;
        for (size_t i = 0; i < bytes_[pos + 26]; ++i) body += bytes_[pos + xiph::kPageHeaderBytes + i];
        if (!Hold(pos + xiph::kPageHeaderBytes + bytes_[pos + 26] + body)) return std::nullopt;
        return xiph::PageAt(bytes_, pos);
    }
    std::span<const uint8_t> Bytes() const { return bytes_; }

private:
    const Fd& fd_;
    int64_t size_;
    std::vector<uint8_t>& bytes_;
};

// A page as a stream's page in the plain layout: whole, checksum right, Ogg version 0, of the
// stream, next in its sequence.
bool StreamPage(const std::optional<OggPageView>& page, uint32_t serial, uint32_t sequence) {
    return page && page->data[4] == 0 && page->Serial() == serial && page->Sequence() == sequence &&
           xiph::ChecksumValid(*page);
}

// The header pages: the identification header alone on the first page, then the comment
// header on the pages that follow, ending the last of them. Sets the data offset (the end of
// the comment header's last page) and the next page's sequence number.
bool ReadHeaders(Head& file, OpusProbe& out, size_t& dataOffset, uint32_t& serial, uint32_t& sequence) {
    const auto first = file.PageAt(0);
    if (!first || first->data[4] != 0 || first->Flags() != 0x02 || first->Segments() == 0 ||
        first->Lacing(first->Segments() - 1) == 255 || !xiph::ChecksumValid(*first)) {
        return false;
    }
    for (size_t i = 0; i + 1 < first->Segments(); ++i) {
        if (first->Lacing(i) != 255) return false;  // one packet alone on the page
    }
    if (opus_head_parse(&out.head, first->Body(), first->bodySize) < 0) return false;
    serial = first->Serial();
    sequence = first->Sequence() + 1;
    size_t pos = first->End();
    for (bool continued = false;;) {
        const auto page = file.PageAt(pos);
        if (!StreamPage(page, serial, sequence++) || page->Flags() != (continued ? xiph::kPageContinued : 0) ||
            page->Segments() == 0) {
            return false;
        }
        if (out.tagsPacket.size() + page->bodySize > kMaxHeaderBytes) return false;
        out.tagsPacket.insert(out.tagsPacket.end(), page->Body(), page->Body() + page->bodySize);
        pos = page->End();
        const size_t segments = page->Segments();
        for (size_t i = 0; i + 1 < segments; ++i) {
            if (page->Lacing(i) != 255) return false;  // the comment header alone on its pages
        }
        if (page->Lacing(segments - 1) != 255) break;
        continued = true;
    }
    dataOffset = pos;
    return true;
}

bool ReadComments(OpusProbe& out) {
    const std::span<const uint8_t> packet(out.tagsPacket);
    if (packet.size() < 8 || std::memcmp(packet.data(), "OpusTags", 8) != 0) return false;
    xiph::CommentList list;
    if (!xiph::ParseCommentList(packet, 8, list)) return false;
    out.comments.reserve(list.comments.size());
    for (const auto& c : list.comments) {
        out.comments.emplace_back(reinterpret_cast<const char*>(packet.data()) + c.offset, c.size);
    }
    return true;
}

// The granule position at which the first audio page starts: its granule position less the
// durations of the packets that end on it (packets whose table of contents is no valid one
// count for nothing). False where the page would need more than that (packets that begin on
// an earlier page, none ending on it, no granule position, a start before zero).
bool StartGranule(const OggPageView& page, uint32_t preSkip, int64_t& start) {
    if ((page.Flags() & (xiph::kPageContinued | 0x02)) != 0) return false;
    const int64_t gp = Granule(page);
    if (gp < 0) return false;
    int64_t total = 0;
    int packets = 0;
    bool lastValid = false;
    size_t at = 0, size = 0;
    for (size_t i = 0; i < page.Segments(); ++i) {
        size += page.Lacing(i);
        if (page.Lacing(i) == 255) continue;
        const uint8_t* data = page.Body() + at;
        const int frames = size > 0 ? opus_packet_get_nb_frames(data, static_cast<opus_int32>(size)) : -1;
        const int samples = frames < 0 ? -1 : frames * opus_packet_get_samples_per_frame(data, 48000);
        lastValid = samples > 0 && static_cast<size_t>(samples) <= kMaxPacketSamples;
        if (lastValid) {
            total += samples;
            ++packets;
        }
        at += size;
        size = 0;
    }
    if (packets == 0) return false;
    if ((page.Flags() & xiph::kPageLast) == 0) {
        if (gp < total) return false;
        start = gp - total;
        return true;
    }
    // the stream's only audio page: a granule position short of its audio trims the end
    if (!lastValid) return false;
    if (gp >= total) {
        start = gp - total;
    } else {
        if (gp < static_cast<int64_t>(preSkip)) return false;
        start = 0;
    }
    return true;
}

// The last whole page with a right checksum that a search forward through the file's last
// bytes finds, searching as libogg does: a capture pattern whose page runs past the end ends the
// search (so a page cut short by a truncation is passed over), one whose checksum is wrong is
// skipped. The tail's first byte lies `tailStart` bytes into the file; the page's offset is
// the file's.
struct TailPage {
    OggPageView page;
    int64_t offset;
};
std::optional<TailPage> LastPage(std::span<const uint8_t> tail, int64_t tailStart) {
    std::optional<TailPage> last;
    size_t pos = 0;
    const auto skip = [&] {
        const void* next = pos + 1 < tail.size() ? std::memchr(tail.data() + pos + 1, 'O', tail.size() - pos - 1) : nullptr;
        pos = next == nullptr ? tail.size() : static_cast<size_t>(static_cast<const uint8_t*>(next) - tail.data());
    };
    while (tail.size() - pos >= xiph::kPageHeaderBytes) {
        if (std::memcmp(tail.data() + pos, "OggS", 4) != 0) {
            skip();
            continue;
        }
        const auto page = xiph::PageAt(tail, pos);
        if (!page) break;  // runs past the end
        if (!xiph::ChecksumValid(*page)) {
            skip();
            continue;
        }
        last = TailPage{*page, tailStart + static_cast<int64_t>(pos)};
        pos = page->End();
    }
    return last;
}

}  // namespace

bool ProbeOpusFile(const char* path, OpusProbe& out) {
    out.head = OpusHead{};
    out.fileSize = out.totalSamples = out.audioBytes = 0;
    out.tagsPacket.clear();
    out.comments.clear();
    const Fd fd(path);
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.fileSize = st.st_size;
    Head file(fd, out.fileSize, out.headBytes);
    if (!file.Hold(static_cast<size_t>(std::min<int64_t>(out.fileSize, kHeadBytes)))) return false;
    size_t dataOffset = 0;
    uint32_t serial = 0, sequence = 0;
    if (!ReadHeaders(file, out, dataOffset, serial, sequence) || !ReadComments(out)) return false;
    const auto audio = file.PageAt(dataOffset);
    int64_t start = 0;
    if (!StreamPage(audio, serial, sequence) || !StartGranule(*audio, out.head.pre_skip, start)) return false;
    // the tail, from the bytes held when the head read took them
    std::vector<uint8_t>& tailBytes = out.tailBytes;
    std::span<const uint8_t> tail;
    const auto size = static_cast<uint64_t>(out.fileSize);
    if (file.Bytes().size() == size) {
        tail = file.Bytes().subspan(static_cast<size_t>(size - std::min<uint64_t>(size, kTailBytes)));
    } else {
        tailBytes.clear();
        tailBytes.resize(static_cast<size_t>(std::min<uint64_t>(size, kTailBytes)));
        if (!fd.ReadAt(tailBytes.data(), tailBytes.size(), out.fileSize - static_cast<int64_t>(tailBytes.size()))) {
            return false;
        }
        tail = tailBytes;
        if (!FewCaptures(tail)) return false;
    }
    if (!FewCaptures(file.Bytes())) return false;
    const auto last = LastPage(tail, out.fileSize - static_cast<int64_t>(tail.size()));
    // a page of another stream last is a chained file's next link; a last page without a
    // granule position sends libopusfile further back
    if (!last || last->page.Serial() != serial || last->offset < static_cast<int64_t>(dataOffset)) return false;
    const int64_t end = Granule(last->page);
    if (end < 0 || end - start < static_cast<int64_t>(out.head.pre_skip)) return false;
    out.totalSamples = end - start - static_cast<int64_t>(out.head.pre_skip);
    // the audio runs to the last page's end: trailing bytes are no part of it
    out.audioBytes = last->offset + static_cast<int64_t>(last->page.headerSize + last->page.bodySize) -
                     static_cast<int64_t>(dataOffset);
    return true;
}

void OpusProbe::ReleaseLargeBuffers() {
    constexpr size_t kKeep = size_t{1} << 20;
    for (auto* v : {&headBytes, &tailBytes, &tagsPacket}) {
        if (v->capacity() > kKeep) std::vector<uint8_t>().swap(*v);
    }
    if (comments.capacity() > kKeep / sizeof(std::string_view)) std::vector<std::string_view>().swap(comments);
}

}  // namespace adec::opus
