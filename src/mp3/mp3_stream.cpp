// Reading an MP3 stream: first frame, Xing header, stream facts, frame runs and seeking.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mp3/mp3_stream.h"

namespace adec::mp3 {
namespace {

constexpr int kScanBlock = 1024;
// The stream's small reads (headers, frames, scan blocks) go through a buffer of this size.
constexpr size_t kReadBuffer = 8192;
constexpr int kScanOverlap = 3;  // a header across a block seam is still seen
constexpr int64_t kId3v1Length = 128;
constexpr int32_t kInt32Max = 0x7FFFFFFF;
// A path must fit the record's 256-byte path field; a longer one is refused, never cut.
constexpr size_t kMaxPathBytes = 255;
// Runs of frames looked at across a stream without a VBR header: whether the bit rate varies,
// and (for audio past the full-scan limit) the average frame length.
constexpr int kProbeWindows = 16;
constexpr int kProbeFrames = 16;
constexpr int kSampleWindows = 256;
constexpr size_t kTallyBlock = size_t{1} << 16;
// Lost syncs a frame walk accepts (beside one per 16 frames) before it gives up.
constexpr int64_t kResyncBudget = 64;
// How far a probe or sample looks for a frame: a real stream has one every kMaxFrameLength.
constexpr int64_t kResyncReach = 4 * int64_t{kMaxFrameLength};
// Frames at the start of a run found by a resync that may still be a false sync's.
constexpr int kResyncDoubt = 2;

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kInt32Max)); }

// Side information lies between the header and a Xing header.
int SideInfoLength(const TMpegFrameHeader& h) {
    if (h.lsf == 0) return h.channels == 1 ? 17 : 32;
    return h.channels == 1 ? 9 : 17;
}

}  // namespace

const char* TMp3Stream::VersionText() const {
    switch (versionCode_) {
        case 0: return "MPEG Version 1";
        case 1: return "MPEG Version 2";
        default: return "MPEG Version 2.5";
    }
}

bool TMp3Stream::ReadAt(int64_t position, void* buffer, int64_t n) {
    return reader_.Seek(position) && reader_.Read(buffer, static_cast<size_t>(n)) == n;
}

// Reads the file in overlapping blocks from `start` and offers every 0xFF byte that starts
// a valid header to `accept(offset, header)`; the first accepted one is the result.
template <typename Accept>
bool TMp3Stream::ScanForFrame(int64_t start, int64_t& offset, Accept accept, int64_t limit) {
    uint8_t block[kScanBlock];
    for (int64_t blockStart = start; blockStart < limit;) {
        if (!reader_.Seek(blockStart)) return false;
        const int64_t n = reader_.Read(block, sizeof block);
        if (n < 4) return false;
        for (int64_t p = 0; p + 4 <= n && blockStart + p < limit; ++p) {
            TMpegFrameHeader candidate;
            if (block[p] != 0xFF || !ParseHeader(block + p, candidate)) continue;
            header_ = candidate;
            if (accept(blockStart + p, candidate)) {
                offset = blockStart + p;
                return true;
            }
        }
        blockStart += n - kScanOverlap;
    }
    return false;
}

bool TMp3Stream::FindFirstFrame(int64_t& offset) {
    return ScanForFrame(0, offset, [this](int64_t at, const TMpegFrameHeader& first) {
        uint8_t next[4];
        if (!reader_.Seek(at + first.frameLength)) return true;
        if (reader_.Read(next, 4) != 4) return true;  // nothing follows: the last (or only) frame
        TMpegFrameHeader second;
        if (!ParseHeader(next, second)) return false;
        header_ = second;
        return second.frameLength > 0 && second.rateIndex == first.rateIndex && second.channels == first.channels;
    });
}

bool TMp3Stream::Resync(int64_t start, int64_t& offset, int64_t limit) {
    return ScanForFrame(
        start, offset,
        [this](int64_t at, const TMpegFrameHeader& candidate) {
        // A frame too short to hold its own header would be found again and again.
        if (candidate.frameLength < 4) return false;
        uint8_t next[4];
        TMpegFrameHeader following;
        if (!ReadAt(at + candidate.frameLength, next, 4) || !ParseHeader(next, following)) return false;
        return following.rateIndex == firstRateIndex_ && following.channels == firstChannels_ &&
               following.lsf == firstLsf_ && following.mpeg25 == firstMpeg25_;
        },
        limit);
}

bool TMp3Stream::ReadFrames(int64_t position, uint8_t* buffer, int& count, int& bytes) {
    const int wanted = count;
    count = 0;
    bytes = 0;
    if (!reader_.Seek(position)) return false;
    if (wanted <= 0) return true;
    const int64_t room = static_cast<int64_t>(kMaxFramesPerRun) * kMaxFrameLength;
    while (count < wanted) {
        uint8_t* frame = buffer + bytes;
        if (bytes + 4 > room || reader_.Read(frame, 4) != 4) return false;
        TMpegFrameHeader h;
        if (!ParseHeader(frame, h) || h.frameLength < 4) return true;  // the run ends before this header
        if (bytes + static_cast<int64_t>(h.frameLength) > room) return true;
        const int64_t body = h.frameLength - 4;
        if (reader_.Read(frame + 4, static_cast<size_t>(body)) != body) return false;
        header_ = h;
        bytes += static_cast<int>(h.frameLength);
        ++count;
    }
    return true;
}

bool TMp3Stream::ProbeXing(int64_t firstFrameOffset) {
    uint8_t frame[kMaxFrameLength];
    TMpegFrameHeader h;
    if (!ReadAt(firstFrameOffset, frame, 4) || !ParseHeader(frame, h)) return false;
    header_ = h;
    if (h.layer != 3 || h.frameLength > kMaxFrameLength) return false;
    if (!ReadAt(firstFrameOffset, frame, h.frameLength)) return false;

    int64_t at = 4 + SideInfoLength(h);
    const int64_t end = h.frameLength;
    if (at + 8 > end) return false;
    // LAME writes the same header as "Info" into constant-rate files: no VBR figures, but the
    // file says its rate does not vary, so there is nothing to estimate.
    cbrHeader_ = std::memcmp(frame + at, "Info", 4) == 0;
    if (std::memcmp(frame + at, "Xing", 4) != 0) return false;
    xing_ = TXingInfo{};
    xing_.flags = BigEndian32(frame + at + 4);
    at += 8;
    // Each field present moves the read point on; a field the frame cannot hold counts as absent.
    auto field = [&](uint32_t flag, int64_t length) {
        if ((xing_.flags & flag) == 0) return false;
        if (at + length > end) {
            xing_.flags &= ~flag;
            return false;
        }
        at += length;
        return true;
    };
    if (field(kXingFrames, 4)) xing_.frames = static_cast<int32_t>(BigEndian32(frame + at - 4));
    field(kXingBytes, 4);
    if (field(kXingToc, 100)) std::memcpy(xing_.toc.data(), frame + at - 100, 100);
    field(kXingQuality, 4);
    return true;
}

int TMp3Stream::OpenStream(const char* path) {
    if (!module_.Bound()) return kNoDecoder;
    reader_.Close();
    readerOpen_ = false;
    if (path == nullptr || std::strlen(path) > kMaxPathBytes || !reader_.Open(path)) return kCannotOpen;
    reader_.UseBuffer(kReadBuffer);
    int64_t first = 0;
    if (reader_.Size() < 0 || !FindFirstFrame(first)) {
        reader_.Close();
        return kNoFrame;
    }
    readerOpen_ = true;
    TakeStreamFacts(first);
    cbrHeader_ = false;
    vbr_ = ProbeXing(first);
    if (vbr_ && xing_.frames > 0) {
        ApplyXingFigures();
    } else {
        // A VBR header without a usable frame count gives no figures: estimate from the header.
        ApplyHeaderEstimates();
        if (!vbr_ && !cbrHeader_) EstimateVariableRate();
    }
    return kOk;
}

// Steps taken from the header the scan parsed last (the confirming frame's when there was one).
void TMp3Stream::TakeStreamFacts(int64_t firstFrame) {
    const TMpegFrameHeader& h = header_;
    channels_ = h.channels;
    sampleRate_ = kSampleRates[h.rateIndex];
    firstChannels_ = h.channels;
    firstRateIndex_ = h.rateIndex;
    firstLsf_ = h.lsf;
    firstMpeg25_ = h.mpeg25;
    versionCode_ = h.mpeg25 ? 2 : h.lsf == 0 ? 0 : 1;
    samplesPerFrame_ = versionCode_ == 0 ? 1152 : 576;
    bitrate_ = BitrateKbps(h.lsf, h.layer, h.bitrateIndex);
    firstFrameOffset_ = position_ = firstFrame;
    fileSize_ = reader_.Size();

    uint8_t tag[3];
    const bool hasId3v1 =
        fileSize_ >= kId3v1Length && ReadAt(fileSize_ - kId3v1Length, tag, 3) && std::memcmp(tag, "TAG", 3) == 0;
    audioEnd_ = hasId3v1 ? fileSize_ - kId3v1Length : fileSize_;
    audioBytes_ = std::max<int64_t>(0, audioEnd_ - firstFrameOffset_);
}

void TMp3Stream::ApplyXingFigures() {
    frameCount_ = xing_.frames;
    averageFrameLength_ = ClampToInt32(audioBytes_ / frameCount_);
    duration_ = ClampToInt32(int64_t{frameCount_} * samplesPerFrame_ / sampleRate_);
    // Shorter than a second: keep the header's bit rate rather than divide by zero.
    if (duration_ > 0) bitrate_ = ClampToInt32(audioBytes_ / duration_ * 8 / 1000);
}

void TMp3Stream::ApplyHeaderEstimates() {
    averageFrameLength_ = static_cast<int>(header_.frameLength);
    frameCount_ = averageFrameLength_ > 0 ? ClampToInt32(audioBytes_ / averageFrameLength_) : 0;
    duration_ = ClampToInt32(int64_t{frameCount_} * samplesPerFrame_ / sampleRate_);
}

// Looks at runs of frames spread over the stream: true when any frame's bit rate differs
// from the first frame's. A sync found in the middle of the audio may be a false one whose
// length happens to lead onto a real frame: the first frames of such a run are not looked
// at, and a run shorter than half the frames asked for is taken for a false sync altogether.
bool TMp3Stream::BitRatesVary(uint8_t* buffer) {
    const int firstIndex = header_.bitrateIndex;
    for (int k = 0; k < kProbeWindows; ++k) {
        int64_t at = firstFrameOffset_ + audioBytes_ * k / kProbeWindows;
        if (k > 0 && !Resync(at, at, at + kResyncReach)) continue;
        int count = kProbeFrames, bytes = 0;
        ReadFrames(at, buffer, count, bytes);
        if (count < kProbeFrames / 2) continue;
        for (int i = 0, p = 0; i < count; ++i) {
            TMpegFrameHeader h;
            if (!ParseHeader(buffer + p, h)) break;
            if (h.bitrateIndex != firstIndex && (k == 0 || i >= kResyncDoubt)) return true;
            p += static_cast<int>(h.frameLength);
        }
    }
    return false;
}

// Walks every frame header of the audio: the number of frames and their bytes. Lost sync
// (damage, junk) is found again as the decoder would; a frame cut short at the end is not counted.
bool TMp3Stream::TallyFrames(int64_t& frames, int64_t& bytes) {
    std::vector<uint8_t> block(kTallyBlock);
    int64_t blockStart = 0, blockLength = 0;
    int64_t pos = firstFrameOffset_;
    int64_t resyncs = 0;
    frames = bytes = 0;
    while (pos + 4 <= audioEnd_) {
        if (pos < blockStart || pos + 4 > blockStart + blockLength) {
            const int64_t want = std::min<int64_t>(static_cast<int64_t>(kTallyBlock), audioEnd_ - pos);
            if (!reader_.Seek(pos)) break;
            blockLength = reader_.Read(block.data(), static_cast<size_t>(want));
            blockStart = pos;
            if (blockLength < 4) break;
        }
        TMpegFrameHeader h;
        const bool ok = ParseHeader(block.data() + (pos - blockStart), h) && h.frameLength >= 4 &&
                        h.rateIndex == firstRateIndex_ && h.lsf == firstLsf_ && h.mpeg25 == firstMpeg25_;
        if (!ok) {
            // Real streams lose sync a few times at most; garbage full of sync words would be
            // walked resync by resync: past the budget the stream is sampled instead.
            if (++resyncs > kResyncBudget + frames / 16) return false;
            int64_t next = 0;
            if (!Resync(pos + 1, next) || next <= pos) break;
            pos = next;
            continue;
        }
        if (pos + h.frameLength > audioEnd_) break;
        ++frames;
        bytes += h.frameLength;
        pos += h.frameLength;
    }
    return frames > 0;
}

// An estimate of the stream's frame count from runs of frames at evenly spaced byte
// positions: each run's frames per byte, times the bytes up to the next position. (The
// pooled average frame length of the runs would weigh loud, long frames by their bytes.)
// Short runs (false syncs, as above) are left out.
bool TMp3Stream::SampleFrames(uint8_t* buffer, int64_t& frames) {
    double estimate = 0, spanned = 0;
    for (int k = 0; k < kSampleWindows; ++k) {
        const int64_t start = firstFrameOffset_ + audioBytes_ * k / kSampleWindows;
        const int64_t next = firstFrameOffset_ + audioBytes_ * (k + 1) / kSampleWindows;
        int64_t at = start;
        if (k > 0 && !Resync(start, at, start + kResyncReach)) continue;
        int count = kMaxFramesPerRun, runBytes = 0;
        ReadFrames(at, buffer, count, runBytes);
        if (count < kMaxFramesPerRun / 2 && at + runBytes < next) continue;
        int kept = 0, keptBytes = 0;
        for (int i = 0, p = 0; i < count && at + p < next; ++i) {
            TMpegFrameHeader h;
            if (!ParseHeader(buffer + p, h)) break;
            p += static_cast<int>(h.frameLength);
            if (k > 0 && i < kResyncDoubt) continue;  // as in BitRatesVary
            ++kept;
            keptBytes += static_cast<int>(h.frameLength);
        }
        if (keptBytes == 0) continue;
        estimate += static_cast<double>(kept) / keptBytes * static_cast<double>(next - start);
        spanned += static_cast<double>(next - start);
    }
    if (spanned <= 0) return false;
    frames = static_cast<int64_t>(estimate * static_cast<double>(audioBytes_) / spanned + 0.5);
    return frames > 0;
}

// Without a VBR header the figures come from the first frame's bit rate. When the bit rate
// varies, they come from the frames themselves instead: every frame counted when the audio
// is short enough to walk, else the average frame length of runs sampled across the stream.
void TMp3Stream::EstimateVariableRate() {
    const TMpegFrameHeader first = header_;
    // a run of frames, filled before it is read (so not cleared first)
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(kMaxFramesPerRun) * kMaxFrameLength]);
    if (!BitRatesVary(buffer.get())) {
        header_ = first;
        return;  // constant bit rate: the first frame's figures hold
    }
    int64_t frames = 0, bytes = 0;
    const bool counted = audioBytes_ <= fullScanLimit_ && TallyFrames(frames, bytes);
    if (!counted) {
        if (!SampleFrames(buffer.get(), frames)) {
            header_ = first;
            return;
        }
        bytes = audioBytes_;
    }
    header_ = first;
    estimated_ = true;
    frameCount_ = ClampToInt32(frames);
    averageFrameLength_ = ClampToInt32(bytes / frames);
    const int64_t samples = frames * samplesPerFrame_;
    duration_ = ClampToInt32(samples / sampleRate_);
    if (samples > 0) bitrate_ = ClampToInt32(bytes * 8 * sampleRate_ / samples / 1000);
}

int64_t TMp3Stream::TocOffset(int second) const {
    const float p = std::clamp(static_cast<float>(second) * 100.0f / static_cast<float>(duration_), 0.0f, 100.0f);
    const int i = std::min(static_cast<int>(p), 99);
    const float a = xing_.toc[i];
    const float b = i < 99 ? xing_.toc[i + 1] : 256.0f;
    const float x = a + (p - static_cast<float>(i)) * (b - a);
    return static_cast<int64_t>(x / 256.0f * static_cast<float>(audioBytes_));
}

void TMp3Stream::SeekToSecond(int second) {
    // A stream shorter than a second has nowhere to seek to but its first frame.
    if (duration_ <= 0) {
        position_ = firstFrameOffset_;
        return;
    }
    const int t = std::clamp(second, 0, duration_);
    if (vbr_ && (xing_.flags & kXingToc) != 0) {
        position_ = firstFrameOffset_ + TocOffset(t);
    } else if (int64_t{t} * 10 / duration_ >= 5) {
        const float f = static_cast<float>(int64_t{t} * sampleRate_ / samplesPerFrame_);
        position_ = firstFrameOffset_ + static_cast<int64_t>(f * static_cast<float>(averageFrameLength_));
    } else {
        // The first half is placed from the end of the audio, one frame further back.
        const float g = static_cast<float>(int64_t{duration_ - t} * sampleRate_ / samplesPerFrame_);
        const float a = static_cast<float>(averageFrameLength_);
        position_ = static_cast<int64_t>(static_cast<float>(audioEnd_) - g * a - a);
    }
    position_ = std::max(position_, firstFrameOffset_);
}

}  // namespace adec::mp3
