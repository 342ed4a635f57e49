// The raw AAC probe over the input as a file: the leading ID3v2 tag, the ADIF header and the
// ADTS frame scan, with the figures held to what a stream can state.
#include "aac/aac_probe.h"
#include "aac/aac_stream.h"
#include "fuzz_input.h"

namespace {

using namespace adec::aac;

bool IsTableRate(int32_t rate) {
    for (unsigned i = 0; i < 12; ++i) {
        if (static_cast<int32_t>(SampleRateOfIndex(i)) == rate) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    adec_fuzz::InputFile input(data, size, ".aac");
    if (!input.ok()) return 0;
    TAacHeaderInfo info;
    ADEC_FUZZ_CHECK(ProbeRawAac(input.path(), info));
    ADEC_FUZZ_CHECK(info.fileSize == static_cast<int64_t>(size));
    ADEC_FUZZ_CHECK(info.audioStart >= 0 && info.audioStart <= info.fileSize);
    ADEC_FUZZ_CHECK(info.headerType <= kHeaderAdts && info.version <= kVersionMpeg4);
    ADEC_FUZZ_CHECK(info.bitrateType <= kRateTypeVbr);
    ADEC_FUZZ_CHECK(info.profile <= 4);
    ADEC_FUZZ_CHECK(info.sampleRate == 0 || IsTableRate(info.sampleRate));
    ADEC_FUZZ_CHECK(info.bitrate >= 0);
    if (info.headerType == kHeaderAdts) ADEC_FUZZ_CHECK(info.channels <= 8);
    if (info.headerType == kHeaderAdif) ADEC_FUZZ_CHECK(info.channels <= 15 * 3 * 2 + 3);
    ADEC_FUZZ_CHECK(info.headerType != kHeaderUnknown || (info.channels == 0 && info.bitrate == 0));
    const int32_t seconds = ProbeDuration(info);
    ADEC_FUZZ_CHECK(seconds >= 0);
    if (info.bitrate > 0) ADEC_FUZZ_CHECK(seconds <= (info.fileSize - info.audioStart) * 8 / info.bitrate);
    ADEC_FUZZ_CHECK(IsValidProbe(info) == (info.headerType != kHeaderUnknown && info.channels != 0 &&
                                           info.sampleRate > 0 && info.bitrate > 0));
    return 0;
}
