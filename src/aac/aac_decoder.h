#pragma once
// The libfaad decoder of one call, opened and closed with its scope, and the checks
// that keep input the library cannot take safely away from it.
#include <neaacdec.h>

#include <cstdint>
#include <vector>

namespace adec::aac {

// The most channels a decoded frame may carry, and values per channel (a 1024-sample
// frame doubled by SBR).
constexpr unsigned kMaxChannels = 8;
constexpr unsigned kMaxFrameSamplesPerChannel = 2048;
// An AAC frame holds at most 6144 bits per channel.
constexpr uint32_t kMaxFrameBytes = 768 * kMaxChannels;

class AacDecoder {
public:
    AacDecoder() : handle_(NeAACDecOpen()) {}
    ~AacDecoder() {
        if (handle_ != nullptr) NeAACDecClose(handle_);
    }
    AacDecoder(const AacDecoder&) = delete;
    AacDecoder& operator=(const AacDecoder&) = delete;

    bool Opened() const { return handle_ != nullptr; }
    // 16-bit output and no doubling of the rate of streams at 24 kHz or below, set in the
    // decoder's own configuration record.
    void Configure();
    // From an ADTS or ADIF stream start: the header bytes taken, or a negative value.
    long InitFromStream(uint8_t* buffer, unsigned long size, unsigned long& rate, unsigned char& channels);
    // From an MP4 track's AudioSpecificConfig; false when it is refused.
    bool InitFromConfig(std::vector<uint8_t>& config, unsigned long& rate, unsigned char& channels);
    // Decodes one frame; the samples, or null (info.error tells why when it is set).
    const int16_t* Decode(NeAACDecFrameInfo& info, uint8_t* buffer, unsigned long size);

private:
    NeAACDecHandle handle_;
};

// True when libfaad's AudioSpecificConfig parse takes the configuration.
bool IsAacConfig(const std::vector<uint8_t>& config);

}  // namespace adec::aac
