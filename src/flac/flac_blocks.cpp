/*
 * Walks a FLAC stream's metadata blocks from header to header, recording where each lies and where
 * the audio begins. The walk reaches bytes only through the ReadAt callback, so one routine serves
 * files and memory alike. Trouble up to and including the first block means NotFlac; later trouble
 * means Damaged, with the blocks already recorded left in the layout.
 */
#include "flac/flac_blocks.h"

#include <algorithm>
#include <cstring>

#include "id3/id3v2.h"
#include "util/endian.h"

namespace adec::flac {
namespace {

constexpr uint8_t kMarker[4] = {'f', 'L', 'a', 'C'};

uint32_t GetBE24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

}  // namespace

bool ParseStreamInfo(std::span<const uint8_t> body, StreamInfo& info) {
    if (body.size() < kStreamInfoBytes) return false;
    const uint8_t* p = body.data();
    info.minBlockSize = util::GetBE16(p);
    info.maxBlockSize = util::GetBE16(p + 2);
    info.minFrameSize = GetBE24(p + 4);
    info.maxFrameSize = GetBE24(p + 7);
    // 20 bits rate, 3 bits channels - 1, 5 bits depth - 1, 36 bits total samples
    const uint64_t packed = util::GetBE64(p + 10);
    // For example, the bytes 0A C4 42 F0 followed by four zero bytes give rate 44100, channels 1 +
    // 1 = 2, depth 15 + 1 = 16 and an unknown total of 0.
    info.sampleRate = static_cast<uint32_t>(packed >> 44);
    info.channels = static_cast<uint32_t>((packed >> 41) & 0x7) + 1;
    info.bitsPerSample = static_cast<uint32_t>((packed >> 36) & 0x1F) + 1;
    info.totalSamples = packed & ((uint64_t{1} << 36) - 1);
    // Channels need no test, since three bits plus one stay within 1 to 8; a total of 0 is
    // accepted.
    return info.minBlockSize >= 16 && info.maxBlockSize >= info.minBlockSize && info.sampleRate > 0 &&
           info.bitsPerSample >= 4;
}

ChainResult ReadChain(const ReadAt& read, uint64_t fileSize, FlacLayout& layout) {
    layout = FlacLayout{};
    layout.fileSize = fileSize;
    uint8_t head[10];
    const size_t got = read(0, head, sizeof head);
    if (got >= 10) layout.streamStart = static_cast<uint64_t>(id3::Id3v2TagLength({head, got}, static_cast<int64_t>(fileSize)));
    uint8_t marker[4];
    if (read(layout.streamStart, marker, 4) != 4 || std::memcmp(marker, kMarker, 4) != 0) return ChainResult::NotFlac;

    uint64_t pos = layout.streamStart + 4;
    for (;;) {
        if (layout.blocks.size() >= kMaxBlocks) return ChainResult::Damaged;
        uint8_t h[kBlockHeaderBytes];
        if (read(pos, h, sizeof h) != sizeof h) return layout.blocks.empty() ? ChainResult::NotFlac : ChainResult::Damaged;
        BlockRef b;
        b.last = (h[0] & 0x80) != 0;
        b.type = h[0] & 0x7F;
        b.offset = pos;
        b.length = GetBE24(h + 1);
        const bool first = layout.blocks.empty();
        if (first && (b.type != kStreamInfo || b.length < kStreamInfoBytes)) return ChainResult::NotFlac;
        // This comes before the comment body is allocated, so a stated length cannot claim more
        // memory than the file has bytes.
        if (b.End() > fileSize || b.type == kInvalidBlock) {
            return first ? ChainResult::NotFlac : ChainResult::Damaged;
        }
        if (first) {
            uint8_t body[kStreamInfoBytes];
            if (read(pos + kBlockHeaderBytes, body, sizeof body) != sizeof body || !ParseStreamInfo(body, layout.info)) {
                return ChainResult::NotFlac;
            }
        } else if (b.type == kStreamInfo) {
            return ChainResult::Damaged;  // only the first block may be STREAMINFO
        } else if (b.type == kVorbisComment && layout.commentBlock < 0) {
            layout.comments.resize(b.length);
            if (read(pos + kBlockHeaderBytes, layout.comments.data(), b.length) != b.length) {
                layout.comments.clear();
                return ChainResult::Damaged;
            }
            // The block is pushed only after this, so the current count is already its index.
            layout.commentBlock = static_cast<int>(layout.blocks.size());
        }
        // Recorded only once its checks have passed, so after a Damaged return the list ends with
        // the last good block and audioStart is still 0.
        layout.blocks.push_back(b);
        pos = b.End();
        if (b.last) break;
    }
    layout.audioStart = pos;
    return ChainResult::Ok;
}

ChainResult ReadChain(std::span<const uint8_t> file, FlacLayout& layout) {
    const ReadAt read = [file](uint64_t position, uint8_t* dst, size_t n) -> size_t {
        // Rejecting positions at or past the end first keeps the subtraction below from wrapping
        // around.
        if (n == 0 || position >= file.size()) return 0;
        const size_t k = std::min<uint64_t>(n, file.size() - position);
        std::memcpy(dst, file.data() + position, k);
        return k;
    };
    return ReadChain(read, file.size(), layout);
}

}  // namespace adec::flac
