// Our AAC decode path over libfaad, the input as a file: raw ADTS/ADIF, or the AAC track of an
// MP4 file when it starts with ftyp; or contents that aac_container.h wraps in either container. Whole decodes (all channels and one), a stretch, and the
// stream facts; the checks our code makes before each libfaad call are what keep it safe.
#include "aac/aac_decode_driver.h"
#include "aac/aac_decoder.h"
#include "aac/aac_file_info.h"
#include "aac_container.h"
#include "branch/format_branch.h"
#include "fuzz_input.h"

namespace {

using namespace adec::aac;

// What a decode put into the output: a format the WAV header can state, whole frames, and
// for one channel one value a frame.
void CheckOutput(adec::branch::PcmSink& out, bool opened, bool mono) {
    if (!out.Begun()) {
        ADEC_FUZZ_CHECK(out.PcmBytes() == 0);
        out.Fail();
        return;
    }
    ADEC_FUZZ_CHECK(opened);
    const adec::branch::PcmFormat& format = out.Format();
    ADEC_FUZZ_CHECK(format.channels > 0 && format.channels <= static_cast<int>(kMaxChannels));
    ADEC_FUZZ_CHECK(format.lfeIndex < format.channels);
    ADEC_FUZZ_CHECK(format.sampleRate > 0 && format.sampleRate <= 192000);
    ADEC_FUZZ_CHECK(out.Finish());
    const size_t decoded = out.DecodedBytes();
    ADEC_FUZZ_CHECK(decoded % out.FrameBytes() == 0);
    ADEC_FUZZ_CHECK(out.PcmBytes() == (mono ? decoded / out.FrameBytes() * 2 : decoded));
}

void Decode(const char* path, bool mono, bool stretch, int first, int length) {
    adec::branch::PcmSink out(adec::util::PcmTarget{mono, nullptr, adec::util::WavSizePolicy::kExact,
                                                    adec::util::FailedWav::kNothing});
    const bool opened = DecodeAacFile(path, TAacDecodeRequest{stretch, first, length, &out});
    CheckOutput(out, opened, mono);
}

void Metadata(const char* path) {
    TAacFileInfo info{};
    ReadAacStreamFacts(path, info);
    // the channel count may be the sample entry's claim (a configuration that names none)
    ADEC_FUZZ_CHECK(info.sampleRate >= 0 && info.sampleRate <= 192000 && info.duration >= 0 && info.bitrate >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    adec_fuzz::SilenceLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> built = adec_fuzz::BuildAacContainer(data, size);
    adec_fuzz::InputFile input(built.empty() ? data : built.data(), built.empty() ? size : built.size(), ".m4a");
    if (!input.ok()) return 0;
    Decode(input.path(), false, false, 1, 0);
    Decode(input.path(), true, false, 1, 0);
    Decode(input.path(), true, true, 1, 1);
    Decode(input.path(), true, true, 2, 3);
    Metadata(input.path());
    return 0;
}
