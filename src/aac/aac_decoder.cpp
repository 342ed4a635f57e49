#include "aac/aac_decoder.h"

#include <cstring>

#include "aac/aac_stream.h"

namespace adec::aac {
namespace {

// Object types libfaad decodes: Main, LC, LTP, SBR, ER LC, ER LTP, LD and PS (no SSR).
bool IsSupportedObjectType(unsigned ot) {
    return ot == 1 || ot == 2 || ot == 4 || ot == 5 || ot == 17 || ot == 19 || ot == 23 || ot == 29;
}

constexpr uint32_t kMaxStreamRate = 96000;

// What our own reading of the configuration must show before libfaad sees it. An explicit SBR
// rate is held to the same bound as the core rate: libfaad takes what it names as the output
// rate, megahertz included.
bool IsPlausibleConfig(const std::vector<uint8_t>& config) {
    AscFields f;
    return ParseAscFields(config, f) && IsSupportedObjectType(f.objectType) && f.sampleRate <= kMaxStreamRate &&
           f.extensionRate <= kMaxStreamRate && f.channelConfig <= 7;
}

}  // namespace

void AacDecoder::Configure() {
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle_);
    if (config == nullptr) return;
    config->defObjectType = 0;
    config->outputFormat = FAAD_FMT_16BIT;
    config->dontUpSampleImplicitSBR = 1;
    // The record is the decoder's own, so the fields above hold whatever this call says.
    NeAACDecSetConfiguration(handle_, config);
}

long AacDecoder::InitFromStream(uint8_t* buffer, unsigned long size, unsigned long& rate, unsigned char& channels) {
    if (size == 0) return -1;
    return NeAACDecInit(handle_, buffer, size, &rate, &channels);
}

bool AacDecoder::InitFromConfig(std::vector<uint8_t>& config, unsigned long& rate, unsigned char& channels) {
    if (!IsPlausibleConfig(config)) return false;
    if (NeAACDecInit2(handle_, config.data(), static_cast<unsigned long>(config.size()), &rate, &channels) < 0) {
        return false;
    }
    // An SBR rate signalled after the core configuration is read by libfaad alone.
    return rate != 0 && rate <= kMaxStreamRate;
}

const int16_t* AacDecoder::Decode(NeAACDecFrameInfo& info, uint8_t* buffer, unsigned long size) {
    std::memset(&info, 0, sizeof info);
    if (size == 0) return nullptr;
    return static_cast<const int16_t*>(NeAACDecDecode(handle_, &info, buffer, size));
}

bool IsAacConfig(const std::vector<uint8_t>& config) {
    if (!IsPlausibleConfig(config)) return false;
    std::vector<uint8_t> copy = config;  // the parse takes a mutable buffer
    mp4AudioSpecificConfig asc;
    std::memset(&asc, 0, sizeof asc);
    return NeAACDecAudioSpecificConfig(copy.data(), static_cast<unsigned long>(copy.size()), &asc) >= 0 &&
           asc.samplingFrequency != 0 && asc.samplingFrequency <= kMaxStreamRate;
}

}  // namespace adec::aac
