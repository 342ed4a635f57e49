#pragma once
// One MP3 file opened for one operation: the stream facts that the metadata record needs,
// runs of whole frames for the decoder, seeking by seconds, and the binding of the
// decoder module with the decode loops that turn the frames into PCM.
#include <array>
#include <cstdint>

#include "mp3/frame_header.h"
#include "platform/file_reader.h"
#include "platform/module_loader.h"
#include "util/pcm_buffer.h"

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
inline constexpr int kDecoderStateBytes = 40000;
inline constexpr int kDecodeBlockBytes = 8192;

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
    ~TMp3Stream();

    // Stream reading.
    int OpenStream(const char* path);
    bool FindFirstFrame(int64_t& offset);
    bool Resync(int64_t start, int64_t& offset);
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

    // Decoder binding and decode loops.
    bool BindDecoder();
    void UnbindDecoder();
    // Sizes and reserves the output: `explicitSize` bytes when above 0, else the estimate for
    // the whole stream. Returns the size, 0 on failure.
    int64_t PrepareOutput(int64_t explicitSize);
    // Decodes up to `wanted` frames (at most kMaxFramesPerRun) onto the output; returns the bytes
    // added and, through framesRead, the frames handed to the decoder.
    int DecodeBatch(int wanted, int* framesRead = nullptr);
    int DecodeToWavFile(const char* input, const char* output);
    int DecodeToMonoWavFile(const char* input, const char* output);
    // Audio up to this many bytes is walked frame by frame when an estimate is needed;
    // longer audio is sampled.
    void SetFullScanLimit(int64_t bytes) { fullScanLimit_ = bytes; }
    // One-channel PCM of the whole stream (length -1 or 0) or of `length` seconds from second `first`.
    int DecodeToBuffer(const char* input, int first, int length);
    util::PcmBuffer& Output() { return output_; }
    int FramesPerBatch() const { return framesPerBatch_; }

private:
    template <typename Accept>
    bool ScanForFrame(int64_t start, int64_t& offset, Accept accept);
    bool ReadAt(int64_t position, void* buffer, int64_t n);
    void TakeStreamFacts(int64_t firstFrame);
    void ApplyXingFigures();
    void ApplyHeaderEstimates();
    bool BitRatesVary();
    bool TallyFrames(int64_t& frames, int64_t& bytes);
    bool SampleFrames(int64_t& frames);
    void EstimateVariableRate();
    int64_t TocOffset(int second) const;
    int DecodeWhole(const char* input);
    void CollectBatches();
    int DecodeCall(const uint8_t* input, int length, int& produced);
    void DecodeRun(int bytes);

    TFileReader reader_;
    bool readerOpen_ = false;
    util::PcmBuffer output_;
    int64_t outputLimit_ = 0;  // the output never grows past this many bytes
    alignas(16) uint8_t decoderState_[kDecoderStateBytes] = {};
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
    bool estimated_ = false;
    int64_t fullScanLimit_ = int64_t{64} << 20;
    int duration_ = 0;
    int samplesPerFrame_ = 0;
    int framesPerBatch_ = 0;
    int averageFrameLength_ = 0;
    int firstChannels_ = 0, firstLsf_ = 0, firstMpeg25_ = 0, firstRateIndex_ = 0;
    int64_t fileSize_ = 0;
    TMpegFrameHeader header_;
    TXingInfo xing_;
    std::array<uint8_t, kMaxFramesPerRun * kMaxFrameLength> frameBuffer_{};
    platform::Module library_;
};

}  // namespace adec::mp3
