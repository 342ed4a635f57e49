#pragma once
// Stream-level facts about AAC shared by the probe and the decode driver: the
// sampling-frequency table, ADTS frame headers, the AudioSpecificConfig's leading
// fields, and the length of a leading ID3v2 tag.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace adec::aac {

constexpr size_t kAdtsHeaderBytes = 7;

// Hz of a sampling-frequency index; 0 for the reserved indices 12 to 15.
uint32_t SampleRateOfIndex(unsigned index);

struct AdtsHeader {
    unsigned id;             // 1 MPEG-2, 0 MPEG-4
    unsigned profile;        // 2 bits: 0 Main, 1 LC, 2 SSR, 3 LTP
    unsigned rateIndex;
    unsigned channelConfig;
    unsigned frameLength;    // whole frame, header included
    unsigned bufferFullness;
    bool protectionAbsent;
};

// True when the bytes at p begin with an ADTS syncword (12 set bits, layer 0).
bool HasAdtsSync(const uint8_t* p, size_t n);
// Reads the fixed and variable header at p, taking the frame length at bit 30 (the
// layout every current encoder writes). False without a syncword or a complete header.
bool ParseAdtsHeader(const uint8_t* p, size_t n, AdtsHeader& h);
// A frame the decoder may be given: a sane length and the stream's rate and channel layout.
bool IsDecodableAdtsFrame(const AdtsHeader& h, const AdtsHeader& first);

struct AscFields {
    unsigned objectType = 0;
    unsigned rateIndex = 0;
    uint32_t sampleRate = 0;      // core rate: of the index, or the explicit frequency
    uint32_t extensionRate = 0;   // explicit SBR / PS: the output rate it names; else 0
    unsigned channelConfig = 0;
    unsigned frameLength = 1024;  // 960 when the GA frame-length flag is set
};

// The leading fields of an AudioSpecificConfig; false when they are truncated or unusable.
bool ParseAscFields(const std::vector<uint8_t>& asc, AscFields& out);
// Channels named by a channel configuration (1 to 7); 0 when it names none.
unsigned ChannelsOfConfig(unsigned config);

// Bytes of an ID3v2 tag at the start of the stream (header, body and footer); 0 without one
// or when it would run past the end of the file. The stream's position is restored.
int64_t LeadingId3v2Length(FILE* f, int64_t fileSize);
// The same from the first bytes of a file (at least 10 of them for a tag to be seen).
int64_t Id3v2LengthOf(const uint8_t* p, size_t n, int64_t fileSize);

}  // namespace adec::aac
