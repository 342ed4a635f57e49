// Our AAC decode path over libfaad, the input as a file: raw ADTS/ADIF, or the AAC track of an
// MP4 file when it starts with ftyp; or contents that aac_container.h wraps in either container. Whole decodes (all channels and one), a stretch, and the
// metadata pass; the checks our code makes before each libfaad call are what keep it safe.
#include <cstdlib>

#include "aac/aac_decode_driver.h"
#include "aac/aac_decoder.h"
#include "aac/aac_file_info.h"
#include "aac_container.h"
#include "fuzz_input.h"
#include "util/pcm_buffer.h"

namespace {

using namespace adec::aac;

struct Header {
    tDataBlock block{0, nullptr};
    ~Header() { std::free(block.Data); }
};

void CheckResult(int r, const adec::util::PcmBuffer& pcm, const Header& header, const TAacDecodedFormat& format,
                 bool mono) {
    ADEC_FUZZ_CHECK(r >= 0);
    ADEC_FUZZ_CHECK(header.block.Length >= 0 && (header.block.Length == 0 || header.block.Data != nullptr));
    if (r == 1 && pcm.size() == 0 && header.block.Length == 0) return;  // nothing decoded
    ADEC_FUZZ_CHECK(static_cast<int64_t>(r) == static_cast<int64_t>(pcm.size()) + header.block.Length);
    ADEC_FUZZ_CHECK(format.channels >= 0 && format.channels <= static_cast<int>(kMaxChannels));
    ADEC_FUZZ_CHECK(format.lfeIndex < format.channels);
    if (format.channels == 0) {
        ADEC_FUZZ_CHECK(pcm.size() == 0);
        return;
    }
    ADEC_FUZZ_CHECK(format.sampleRate > 0 && format.sampleRate <= 192000);
    if (!mono) ADEC_FUZZ_CHECK(pcm.size() % (2u * static_cast<unsigned>(format.channels)) == 0);
}

void Whole(const char* path, bool mono) {
    adec::util::PcmBuffer pcm;
    Header header;
    TAacDecodedFormat format;
    const int r = DecodeAacFile(path, &pcm, &header.block, mono, &format);
    CheckResult(r, pcm, header, format, mono);
}

void Stretch(const char* path, int first, int length) {
    adec::util::PcmBuffer pcm;
    Header header;
    TAacDecodedFormat format;
    TAacFileInfo info{};
    const int r = DecodeAacFilePart(path, &pcm, &header.block, first, length, &info, &format);
    CheckResult(r, pcm, header, format, true);
}

void Metadata(const char* path) {
    Header header;
    TAacDecodedFormat format;
    TAacFileInfo info{};
    DecodeAacFilePart(path, nullptr, &header.block, 1, 0, &info, &format);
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
    Whole(input.path(), false);
    Whole(input.path(), true);
    Stretch(input.path(), 1, 1);
    Stretch(input.path(), 2, 3);
    Metadata(input.path());
    return 0;
}
