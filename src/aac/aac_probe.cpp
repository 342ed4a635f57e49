#include "aac/aac_probe.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "aac/aac_stream.h"
#include "util/endian.h"
#include "util/file_helpers.h"

namespace adec::aac {
namespace {

constexpr int kMaxScannedFrames = 1000;
constexpr uint32_t kVbrFullness = 0x7FF;
// The probe reads the file in pieces of this size; its small reads are served from the last one.
constexpr size_t kWindowBytes = 32 * 1024;
constexpr size_t kKeepBytes = 8192 + 16;  // the longest ADTS frame and the next header

// One piece of the file and where it lies; bits past the end of the file read as zero.
class Window {
public:
    explicit Window(FILE* f) : f_(f), bytes_(kWindowBytes) {}

    // As ReadBitsAt on the file, from the piece that holds the word (read when none does).
    uint32_t Bits(int64_t bitPosition, int n) {
        uint8_t word[4] = {};
        if (bitPosition >= 0) {
            const int64_t at = bitPosition / 8;
            if (at < start_ || (at + 4 > start_ + static_cast<int64_t>(valid_) && !atEnd_)) Fill(at);
            for (int i = 0; i < 4; ++i) {
                const int64_t k = at + i - start_;
                if (k >= 0 && k < static_cast<int64_t>(valid_)) word[i] = bytes_[static_cast<size_t>(k)];
            }
        }
        const uint32_t shifted = util::GetBE32(word) << (bitPosition % 8);
        return shifted >> (32 - n);
    }

private:
    // A read just past the piece moves it on through the file, keeping its last kKeepBytes
    // (a frame's header is still there when the next one's is read); any other read starts a
    // new piece at `at`.
    void Fill(int64_t at) {
        const int64_t end = start_ + static_cast<int64_t>(valid_);
        const size_t keep = std::min(valid_, kKeepBytes);
        if (valid_ > 0 && !atEnd_ && at >= start_ && at < end + static_cast<int64_t>(bytes_.size() - keep)) {
            std::memmove(bytes_.data(), bytes_.data() + valid_ - keep, keep);
            start_ = end - static_cast<int64_t>(keep);
            valid_ = keep;
            if (fseeko(f_, end, SEEK_SET) == 0) valid_ += std::fread(bytes_.data() + keep, 1, bytes_.size() - keep, f_);
            atEnd_ = valid_ < bytes_.size();
            if (at + 4 <= start_ + static_cast<int64_t>(valid_) || atEnd_) return;
        }
        start_ = at;
        valid_ = 0;
        if (fseeko(f_, at, SEEK_SET) == 0) valid_ = std::fread(bytes_.data(), 1, bytes_.size(), f_);
        atEnd_ = valid_ < bytes_.size();
    }

    FILE* f_;
    std::vector<uint8_t> bytes_;
    int64_t start_ = 0;
    size_t valid_ = 0;
    bool atEnd_ = false;
};

// The 4-bit element counts of a program configuration element, each pair element counted twice.
uint8_t AdifChannels(Window& f, int64_t at) {
    const uint32_t front = f.Bits(at, 4), side = f.Bits(at + 4, 4), back = f.Bits(at + 8, 4);
    const uint32_t lfe = f.Bits(at + 12, 2);
    const uint32_t assoc = f.Bits(at + 14, 3), cc = f.Bits(at + 17, 4);
    (void)assoc;
    (void)cc;
    int64_t p = at + 21;
    for (int mixdown = 0; mixdown < 3; ++mixdown) {
        const bool present = f.Bits(p, 1) != 0;
        p += 1 + (present ? (mixdown == 2 ? 3 : 4) : 0);
    }
    uint32_t channels = lfe;
    for (uint32_t i = 0; i < front + side + back; ++i, p += 5) channels += 1 + f.Bits(p, 1);
    return static_cast<uint8_t>(channels);
}

void ReadAdif(Window& f, TAacHeaderInfo& info) {
    const int64_t base = info.audioStart * 8;
    const bool hasId = f.Bits(base + 32, 1) != 0;
    const int64_t p = base + 32 + (hasId ? 75 : 3);
    info.bitrateType = f.Bits(p, 1) == 0 ? kRateTypeCbr : kRateTypeVbr;
    info.bitrate = static_cast<int32_t>(f.Bits(p + 1, 23));
    const int64_t objectType = p + (info.bitrateType == kRateTypeCbr ? 52 : 32);
    info.profile = static_cast<uint8_t>(f.Bits(objectType, 2) + 1);
    info.version = kVersionMpeg4;
    info.sampleRate = static_cast<int32_t>(SampleRateOfIndex(f.Bits(objectType + 2, 4)));
    info.channels = AdifChannels(f, objectType + 6);
}

// A frame length read right when it ends where the next frame, a trailing ID3v1 tag or the file ends.
bool EndsAtFrameBoundary(Window& f, int64_t frameStart, uint32_t length, int64_t fileSize) {
    const int64_t next = frameStart + length;
    if (next == fileSize) return true;
    const bool tag = f.Bits(next * 8, 16) == 0x5441 && f.Bits(next * 8 + 16, 8) == 'G';
    return tag || f.Bits(next * 8, 12) == 0xFFF;
}

// The frame length of the header at byte `at`: at bit 30, or at bit 32 for the old MPEG-4
// layout when only that reading ends at a frame boundary.
uint32_t AdtsFrameLength(Window& f, int64_t at, bool mpeg4, int64_t fileSize, int& lengthBit) {
    lengthBit = 30;
    const uint32_t current = f.Bits(at * 8 + 30, 13);
    if (!mpeg4 || EndsAtFrameBoundary(f, at, current, fileSize)) return current;
    const uint32_t old = f.Bits(at * 8 + 32, 13);
    if (old != 0 && EndsAtFrameBoundary(f, at, old, fileSize)) {
        lengthBit = 32;
        return old;
    }
    return current;
}

void ScanAdts(Window& f, TAacHeaderInfo& info) {
    int64_t total = 0;
    int count = 0;
    for (;;) {
        const int64_t b = (info.audioStart + total) * 8;
        if (f.Bits(b, 12) != 0xFFF) break;
        const bool mpeg4 = f.Bits(b + 12, 1) == 0;
        info.version = mpeg4 ? kVersionMpeg4 : kVersionMpeg2;
        info.profile = static_cast<uint8_t>(f.Bits(b + 16, 2) + 1);
        info.sampleRate = static_cast<int32_t>(SampleRateOfIndex(f.Bits(b + 18, 4)));
        info.channels = static_cast<uint8_t>(ChannelsOfConfig(f.Bits(b + 23, 3)));
        int lengthBit = 30;
        const uint32_t length = AdtsFrameLength(f, info.audioStart + total, mpeg4, info.fileSize, lengthBit);
        if (length < kAdtsHeaderBytes) break;  // a damaged length would never move on
        total += length;
        ++count;
        info.bitrateType = f.Bits(b + lengthBit + 13, 11) == kVbrFullness ? kRateTypeVbr : kRateTypeCbr;
        if (info.bitrateType == kRateTypeCbr || count == kMaxScannedFrames || info.audioStart + total >= info.fileSize) {
            break;
        }
    }
    info.bitrate = count == 0 ? 0 : static_cast<int32_t>(static_cast<double>(total) * 8.0 * (1.0 / 1024) / count *
                                                          info.sampleRate);
}

}  // namespace

uint32_t ReadBitsAt(FILE* f, int64_t bitPosition, int n) {
    uint8_t word[4] = {};
    if (bitPosition >= 0 && fseeko(f, bitPosition / 8, SEEK_SET) == 0) {
        const size_t got = std::fread(word, 1, 4, f);
        std::memset(word + got, 0, 4 - got);
    }
    const uint32_t shifted = util::GetBE32(word) << (bitPosition % 8);
    return shifted >> (32 - n);
}

bool ProbeRawAac(const char* path, TAacHeaderInfo& info) {
    info = TAacHeaderInfo{};
    std::unique_ptr<FILE, util::FileCloser> file(std::fopen(path, "rb"));
    if (!file) return false;
    FILE* f = file.get();
    if (fseeko(f, 0, SEEK_END) != 0) return false;
    info.fileSize = ftello(f);
    info.audioStart = LeadingId3v2Length(f, info.fileSize);
    uint8_t mark[4] = {};
    if (fseeko(f, info.audioStart, SEEK_SET) == 0 && std::fread(mark, 1, 4, f) == 4) {
        if (std::memcmp(mark, "ADIF", 4) == 0) {
            info.headerType = kHeaderAdif;
        } else if (mark[0] == 0xFF) {
            info.headerType = kHeaderAdts;
        }
    }
    Window window(f);
    if (info.headerType == kHeaderAdif) ReadAdif(window, info);
    if (info.headerType == kHeaderAdts) ScanAdts(window, info);
    return true;
}

bool IsValidProbe(const TAacHeaderInfo& info) {
    return info.headerType != kHeaderUnknown && info.channels != 0 && info.sampleRate > 0 && info.bitrate > 0;
}

int32_t ProbeDuration(const TAacHeaderInfo& info) {
    if (info.bitrate <= 0 || info.fileSize <= info.audioStart) return 0;
    return static_cast<int32_t>((info.fileSize - info.audioStart) * 8 / info.bitrate);
}

}  // namespace adec::aac
