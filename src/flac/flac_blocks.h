#pragma once
// The metadata block chain of a FLAC stream: where each block lies, the STREAMINFO
// fields and the VORBIS_COMMENT body. Every length the file states is checked against
// the file before it is used.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace adec::flac {

enum BlockType : uint8_t {
    kStreamInfo = 0,
    kPadding = 1,
    kApplication = 2,
    kSeekTable = 3,
    kVorbisComment = 4,
    kCueSheet = 5,
    kPicture = 6,
    kInvalidBlock = 127,
};

inline constexpr size_t kBlockHeaderBytes = 4;
inline constexpr size_t kStreamInfoBytes = 34;
inline constexpr uint32_t kMaxBlockLength = (1u << 24) - 1;
// Real files hold a handful of blocks; every block takes at least its 4-byte header, so a
// crafted chain of empty blocks is cut off here.
inline constexpr size_t kMaxBlocks = 4096;

struct StreamInfo {
    uint32_t minBlockSize = 0;
    uint32_t maxBlockSize = 0;
    uint32_t minFrameSize = 0;
    uint32_t maxFrameSize = 0;
    uint32_t sampleRate = 0;    // 20 bits
    uint32_t channels = 0;      // 1 to 8
    uint32_t bitsPerSample = 0; // 4 to 32
    uint64_t totalSamples = 0;  // 36 bits; 0 when the encoder did not know
};

struct BlockRef {
    uint8_t type = 0;
    bool last = false;
    uint64_t offset = 0;  // of the 4-byte header in the file
    uint32_t length = 0;  // of the body
    uint64_t End() const { return offset + kBlockHeaderBytes + length; }
};

struct FlacLayout {
    uint64_t streamStart = 0;  // position of "fLaC" (after a leading ID3v2 tag)
    std::vector<BlockRef> blocks;
    uint64_t audioStart = 0;   // after the last metadata block
    uint64_t fileSize = 0;
    StreamInfo info;
    int commentBlock = -1;          // index into blocks of the first VORBIS_COMMENT, or -1
    std::vector<uint8_t> comments;  // its body
};

enum class ChainResult {
    Ok,
    NotFlac,  // no "fLaC" marker, or no valid STREAMINFO first
    Damaged,  // the chain runs past the file or breaks the format; the blocks before it are kept
};

// Reads up to n bytes at an absolute file position; returns the count read.
using ReadAt = std::function<size_t(uint64_t position, uint8_t* dst, size_t n)>;

// Walks the block chain of a file of `fileSize` bytes. Only STREAMINFO and the first
// VORBIS_COMMENT body are read; other blocks are stepped over.
ChainResult ReadChain(const ReadAt& read, uint64_t fileSize, FlacLayout& layout);
// The same over bytes in memory.
ChainResult ReadChain(std::span<const uint8_t> file, FlacLayout& layout);

// Parses the 34-byte STREAMINFO body; false when its values break the format
// (block sizes below 16, rate 0, more than 8 channels).
bool ParseStreamInfo(std::span<const uint8_t> body, StreamInfo& info);

}  // namespace adec::flac
