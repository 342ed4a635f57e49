// The MPEG audio stream reader over the input as a file: the first-frame scan, the Xing header,
// the stream facts, runs of frames, resynchronisation after a damaged stretch, and seeking.
#include <memory>

#include "fuzz_input.h"
#include "mp3/frame_header.h"
#include "mp3/mp3_stream.h"

namespace {

using namespace adec::mp3;

bool IsTableRate(int rate) {
    for (int r : kSampleRates) {
        if (r == rate) return true;
    }
    return false;
}

void CheckFacts(const TMp3Stream& s) {
    const int64_t size = s.FileSize();
    ADEC_FUZZ_CHECK(s.FirstFrameOffset() >= 0 && s.FirstFrameOffset() + 4 <= size);
    ADEC_FUZZ_CHECK(s.AudioEnd() >= 0 && s.AudioEnd() <= size);
    ADEC_FUZZ_CHECK(IsTableRate(s.SampleRate()));
    ADEC_FUZZ_CHECK(s.Channels() == 1 || s.Channels() == 2);
    ADEC_FUZZ_CHECK(s.VersionNumber() >= 1 && s.VersionNumber() <= 3);
    ADEC_FUZZ_CHECK(s.SamplesPerFrame() == 1152 || s.SamplesPerFrame() == 576);
    ADEC_FUZZ_CHECK(s.Duration() >= 0 && s.Bitrate() >= 0 && s.FrameCount() >= 0 && s.AverageFrameLength() >= 0);
    ADEC_FUZZ_CHECK(s.Header().frameLength <= kMaxFrameLength);
    if (!s.IsVbr()) ADEC_FUZZ_CHECK(s.FrameCount() <= size);
}

// Reads the stream run after run from `position`, resynchronising where a run stops short.
void ReadRuns(TMp3Stream& s, int64_t position, uint8_t* buffer) {
    const int64_t size = s.FileSize();
    for (int runs = 0; runs < 64 && position < size; ++runs) {
        int count = kMaxFramesPerRun, bytes = 0;
        const bool ok = s.ReadFrames(position, buffer, count, bytes);
        ADEC_FUZZ_CHECK(count >= 0 && count <= kMaxFramesPerRun);
        ADEC_FUZZ_CHECK(bytes >= 0 && position + bytes <= size);
        ADEC_FUZZ_CHECK(bytes >= 4 * count && bytes <= count * static_cast<int>(kMaxFrameLength));
        if (count > 0) {
            position += bytes;
            continue;
        }
        if (!ok) return;
        int64_t next = 0;
        if (!s.Resync(position + 1, next)) return;
        ADEC_FUZZ_CHECK(next > position && next + 4 <= size);
        position = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    adec_fuzz::SilenceLibraryDiagnostics();
    adec_fuzz::PinDecoderModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    adec_fuzz::InputFile input(data, size, ".mp3");
    if (!input.ok()) return 0;
    auto stream = std::make_unique<TMp3Stream>();
    ADEC_FUZZ_CHECK(stream->BindDecoder());  // without the decoder module nothing is tested
    if (stream->OpenStream(input.path()) != kOk) return 0;
    TMp3Stream& s = *stream;
    CheckFacts(s);
    auto buffer = std::make_unique<uint8_t[]>(size_t{kMaxFramesPerRun} * kMaxFrameLength);
    ReadRuns(s, s.FirstFrameOffset(), buffer.get());
    for (int second : {0, 1, s.Duration() / 3, s.Duration() / 2, s.Duration() - 1, s.Duration(), s.Duration() + 5}) {
        s.SeekToSecond(second);
        ADEC_FUZZ_CHECK(s.Position() >= s.FirstFrameOffset());
        ADEC_FUZZ_CHECK(s.Position() <= s.FirstFrameOffset() + s.FileSize());
    }
    int64_t again = 0;
    ADEC_FUZZ_CHECK(s.FindFirstFrame(again) && again == s.FirstFrameOffset());
    return 0;
}
