#pragma once
// One MP3 file opened for one operation: the stream facts that the metadata record needs,
// runs of whole frames for the decoder and seeking by seconds. The stream opens only with the
// decoder module bound (mp3_decoder.h turns its frames into PCM).
#include <array>
#include <cstdint>

#include "mp3/frame_header.h"
#include "mp3/mp3_module.h"
#include "platform/file_reader.h"

namespace adec::mp3 {

using TFileReader = platform::FileReader;

// The Xing header of the first frame.
struct TXingInfo {
    uint32_t flags = 0;  // bit 0 frames, bit 1 bytes, bit 2 table of contents, bit 3 quality
    int32_t frames = 0;
    std::array<uint8_t, 100> toc{};  // entry i: position of i per cent of the time, in 256ths
};

inline constexpr uint32_t kXingFrames = 1, kXingBytes = 2, kXingToc = 4, kXingQuality = 8;
inline constexpr int kMaxFramesPerRun = 40;

// Results of OpenStream and of the decode operations.
enum StreamResult : int {
    kOk = 0,
    kNoDecoder = 1,
    kCannotOpen = 2,
    kNoFrame = 3,
    kWavNotWritten = -1,
};

class TMp3Stream {
public:
    TMp3Stream() = default;
    TMp3Stream(const TMp3Stream&) = delete;
    TMp3Stream& operator=(const TMp3Stream&) = delete;

    // The decoder module: OpenStream refuses to open a stream without it.
    bool BindDecoder() { return module_.Bind(); }
    void UnbindDecoder() { module_.Unbind(); }

    // Stream reading.
    int OpenStream(const char* path);
    bool FindFirstFrame(int64_t& offset);
    // The next frame at or after `start` (and before `limit`) whose following header fits the stream.
    bool Resync(int64_t start, int64_t& offset, int64_t limit = INT64_MAX);
    // Reads up to `count` whole frames from `position` into `buffer` (room for kMaxFramesPerRun
    // frames); count and bytes describe the frames completely read.
    bool ReadFrames(int64_t position, uint8_t* buffer, int& count, int& bytes);
    bool ProbeXing(int64_t firstFrameOffset);
    void SeekToSecond(int second);

    // Read-outs for the metadata record.
    int BitsPerSample() const { return 16; }
    int SampleRate() const { return sampleRate_; }
    int64_t FileSize() const { return fileSize_; }
    int Duration() const { return duration_; }
    int Bitrate() const { return bitrate_; }
    int Channels() const { return channels_; }
    int VersionNumber() const { return versionCode_ + 1; }
    const char* VersionText() const;
    bool IsVbr() const { return vbr_; }
    // True when Duration and Bitrate were estimated from frames sampled across the file.
    bool DurationEstimated() const { return estimated_; }
    int FrameCount() const { return frameCount_; }
    int SamplesPerFrame() const { return samplesPerFrame_; }
    int64_t FirstFrameOffset() const { return firstFrameOffset_; }
    int64_t Position() const { return position_; }
    int64_t AudioEnd() const { return audioEnd_; }
    int AverageFrameLength() const { return averageFrameLength_; }
    const TMpegFrameHeader& Header() const { return header_; }
    const TXingInfo& Xing() const { return xing_; }

    // Audio up to this many bytes is walked frame by frame when an estimate is needed;
    // longer audio is sampled.
    void SetFullScanLimit(int64_t bytes) { fullScanLimit_ = bytes; }

private:
    template <typename Accept>
    bool ScanForFrame(int64_t start, int64_t& offset, Accept accept, int64_t limit = INT64_MAX);
    bool ReadAt(int64_t position, void* buffer, int64_t n);
    void TakeStreamFacts(int64_t firstFrame);
    void ApplyXingFigures();
    void ApplyHeaderEstimates();
    bool BitRatesVary(uint8_t* buffer);
    bool TallyFrames(int64_t& frames, int64_t& bytes);
    bool SampleFrames(uint8_t* buffer, int64_t& frames);
    void EstimateVariableRate();
    int64_t TocOffset(int second) const;

    TFileReader reader_;
    bool readerOpen_ = false;
    int64_t firstFrameOffset_ = 0;
    int64_t position_ = 0;
    int64_t audioEnd_ = 0;
    int64_t audioBytes_ = 0;
    int channels_ = 0;
    int sampleRate_ = 0;
    int versionCode_ = 0;
    int bitrate_ = 0;
    int frameCount_ = 0;
    bool vbr_ = false;
    bool cbrHeader_ = false;  // the first frame holds an encoder's "Info" header: a constant rate
    bool estimated_ = false;
    int64_t fullScanLimit_ = int64_t{64} << 20;
    int duration_ = 0;
    int samplesPerFrame_ = 0;
    int averageFrameLength_ = 0;
    int firstChannels_ = 0, firstLsf_ = 0, firstMpeg25_ = 0, firstRateIndex_ = 0;
    int64_t fileSize_ = 0;
    TMpegFrameHeader header_;
    TXingInfo xing_;
    Mp3Module module_;
};

}  // namespace adec::mp3
