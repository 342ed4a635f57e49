#pragma once
// A small reader of the MP4 sample tables: tracks, the AAC decoder configuration
// (esds), bit rates, and sample access through stsz/stsc/stco/co64. Every count and
// offset is checked against its box and the file; nothing outside either is read.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace adec::aac {

constexpr uint32_t FourCc(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

struct Mp4ChunkRun {
    uint32_t firstChunk;  // 1-based, as stsc stores it
    uint32_t samplesPerChunk;
};

struct Mp4Track {
    uint32_t handler = 0;      // 'soun', 'vide', ...
    uint32_t sampleEntry = 0;  // 'mp4a', 'avc1', ...
    uint16_t entryChannels = 0;
    uint32_t entrySampleRate = 0;
    uint32_t timescale = 0;
    std::vector<uint8_t> decoderConfig;  // the AudioSpecificConfig; empty when there is none
    uint32_t avgBitrate = 0;
    uint32_t maxBitrate = 0;
    uint32_t constantSampleSize = 0;  // stsz sample_size; 0 when the table lists each size
    uint32_t stszCount = 0;
    std::vector<uint32_t> sampleSizes;
    uint64_t sampleSizesAt = 0;  // where the stsz entries lie in the file (0: no such table)
    uint64_t sttsTotal = 0;
    bool hasStts = false;
    std::vector<Mp4ChunkRun> chunkRuns;
    std::vector<uint64_t> chunkOffsets;
};

class Mp4Reader {
public:
    // Parses the file's moov box; false when the file holds none or it is damaged. Without
    // `sampleTables`, for the stream facts alone, the bodies of the sample tables are not read:
    // their counts are, and the sample sizes only when TotalSampleBytes asks for them.
    bool Open(FILE* file, bool sampleTables = true);

    int TotalTracks() const { return static_cast<int>(tracks_.size()); }
    const Mp4Track& Track(int i) const { return tracks_[static_cast<size_t>(i)]; }
    // Samples of the track: the stsz count, bounded by the stts total where there is one.
    uint32_t NumSamples(int track) const;
    // Size in bytes of sample i; 0 when i is outside the table.
    uint32_t SampleSize(int track, uint32_t i) const;
    // Sum of the sizes of all samples of the track.
    uint64_t TotalSampleBytes(int track) const;
    // The n bytes at file offset `at` when the reader holds them all in memory (the file's first
    // bytes, the moov box as far as it was read); null otherwise.
    const uint8_t* MoovBytes(uint64_t at, size_t n) const;
    // Reads sample i into out (resized to the sample). False when the sample lies outside
    // its tables or the file, or is larger than maxBytes.
    bool ReadSample(int track, uint32_t i, std::vector<uint8_t>& out, uint32_t maxBytes);

private:
    // Where sample i starts, walking forward from the last position asked for.
    bool LocateSample(int track, uint32_t i, uint64_t& offset);

    FILE* file_ = nullptr;
    uint64_t fileSize_ = 0;

public:
    uint64_t FileSize() const { return fileSize_; }
    // The open file.
    FILE* File() const { return file_; }

private:
    static constexpr uint64_t kHeadBytes = 4096;
    std::vector<uint8_t> head_;  // the first kHeadBytes of the file
    std::vector<uint8_t> moov_;
    uint64_t moovAt_ = 0;
    uint8_t moovHeader_[16] = {};
    size_t moovHeaderBytes_ = 0;
    bool sampleTables_ = true;
    struct Range {
        uint64_t at, end;  // offsets in moov_
    };
    std::vector<Range> read_;  // without the sample tables: the stretches of moov_ read, in order
    std::vector<Mp4Track> tracks_;
    struct Cursor {
        int track = -1;
        uint32_t sample = 0;       // sample the cursor stands on
        uint32_t chunk = 0;        // 0-based chunk of that sample
        uint32_t indexInChunk = 0;
        uint32_t run = 0;          // chunk run of that chunk
        uint64_t offset = 0;
    } cursor_;
};

}  // namespace adec::aac
