/*
 * Rebuilds a native FLAC block chain from the header packets of a file's first Ogg stream and
 * finds that stream's last granule position. Pages go through libogg until the headers end, and
 * the collected packets are then parsed by ReadChain. The end of the file is read afterwards with
 * a separate sync state. Both passes move the position of the caller's file.
 */
#include "flac/flac_ogg.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "util/endian.h"

namespace adec::flac {
namespace {

constexpr size_t kChunk = 64 * 1024;
// Header packets hold pictures of a few megabytes at most.
constexpr uint64_t kMaxHeaderBytes = uint64_t{64} << 20;
constexpr size_t kMappingHeader = 13;  // 0x7F "FLAC", version 1.0, header count, "fLaC"

// Owns the libogg states. The stream state is set up only once the first page's serial number is
// known, and the flag tells the destructor whether to clear it.
struct Sync {
    ogg_sync_state oy{};
    ogg_stream_state os{};
    bool stream = false;
    Sync() { ogg_sync_init(&oy); }
    ~Sync() {
        if (stream) ogg_stream_clear(&os);
        ogg_sync_clear(&oy);
    }
};

// End of file, a read error and a failed buffer all give false, so callers treat each of them as
// the end of input.
bool Feed(platform::FileReader& file, ogg_sync_state& oy) {
    char* buf = ogg_sync_buffer(&oy, kChunk);
    if (buf == nullptr) return false;
    const int64_t n = file.Read(buf, kChunk);
    if (n <= 0) return false;
    ogg_sync_wrote(&oy, static_cast<long>(n));
    return true;
}

// The last granule position of the stream `serial` in the file's final megabyte.
uint64_t LastGranule(platform::FileReader& file, int64_t fileSize, int serial) {
    // The window grows from 64 KiB to 256 KiB and then 1 MiB, so a big file is not read whole.
    for (int64_t window = kChunk; ; window *= 4) {
        const int64_t start = std::max<int64_t>(0, fileSize - window);
        if (!file.Seek(start)) return 0;
        Sync s;
        uint64_t last = 0;
        bool found = false;
        while (Feed(file, s.oy)) {
            ogg_page og;
            while (ogg_sync_pageout(&s.oy, &og) == 1) {
                const ogg_int64_t g = ogg_page_granulepos(&og);
                // A granule position of -1 marks a page on which no packet ends, so it is passed
                // over. Later pages overwrite earlier ones.
                if (ogg_page_serialno(&og) == serial && g >= 0) last = static_cast<uint64_t>(g), found = true;
            }
        }
        if (found || start == 0 || window >= (int64_t{1} << 20)) return last;
    }
}

}  // namespace

ChainResult ReadOggFlac(platform::FileReader& file, FlacLayout& layout, uint64_t& lastGranule) {
    layout = FlacLayout{};
    lastGranule = 0;
    const int64_t fileSize = file.Size();
    if (fileSize < 0 || !file.Seek(0)) return ChainResult::NotFlac;
    Sync s;
    std::vector<uint8_t> chain;
    uint64_t offset = 0;  // file position of the next page
    uint32_t expected = 0, seen = 0;
    bool lastBlock = false, done = false;
    int serial = 0;
    for (;;) {
        ogg_page og;
        // Returns 0 when more data is needed, minus the number of bytes skipped, or the size of a
        // whole page.
        const long r = ogg_sync_pageseek(&s.oy, &og);
        if (r == 0) {
            if (!Feed(file, s.oy)) return seen == 0 ? ChainResult::NotFlac : ChainResult::Damaged;
            continue;
        }
        if (r < 0) {
            if (!s.stream) return ChainResult::NotFlac;  // the file must start with its first page
            // Skipped bytes count too, or audioStart would no longer be a file position.
            offset += static_cast<uint64_t>(-r);
            continue;
        }
        offset += static_cast<uint64_t>(r);
        if (!s.stream) {
            if (!ogg_page_bos(&og)) return ChainResult::NotFlac;
            serial = ogg_page_serialno(&og);
            if (ogg_stream_init(&s.os, serial) != 0) return ChainResult::NotFlac;
            s.stream = true;
        }
        // Pages of other multiplexed streams are left out, though the offset above has already
        // counted them.
        if (ogg_page_serialno(&og) != serial) continue;
        ogg_stream_pagein(&s.os, &og);
        ogg_packet op;
        while (ogg_stream_packetout(&s.os, &op) == 1) {
            const auto* p = op.packet;
            const size_t n = static_cast<size_t>(op.bytes);
            if (seen == 0) {
                if (n < kMappingHeader + kBlockHeaderBytes + kStreamInfoBytes || std::memcmp(p, "\x7F" "FLAC", 5) != 0 ||
                    p[5] != 1 || std::memcmp(p + 9, "fLaC", 4) != 0) {
                    return ChainResult::NotFlac;
                }
                expected = util::GetBE16(p + 7);  // 0: not stated, the blocks' last flags tell
                // Dropping the first 9 bytes makes the chain begin with "fLaC", as a native file
                // does.
                chain.assign(p + 9, p + n);
                // The byte after the mapping header starts the STREAMINFO block header, and its
                // high bit is the last-block flag.
                lastBlock = (p[kMappingHeader] & 0x80) != 0;
            } else {
                if (n == 0 || p[0] == 0xFF) {  // an audio frame: the headers are over
                    done = true;
                    break;
                }
                // Checked before the insert, so damaged or endless headers cannot use up memory.
                if (chain.size() + n > kMaxHeaderBytes) return ChainResult::Damaged;
                chain.insert(chain.end(), p, p + n);
                lastBlock = (p[0] & 0x80) != 0;
            }
            ++seen;
            // The stated count leaves out the first packet, which seen includes: with 2 expected,
            // the headers are over when seen reaches 3.
            if ((expected != 0 && seen > expected) || lastBlock) done = true;
            if (done) break;
        }
        if (done) break;
        if (seen > kMaxBlocks) return ChainResult::Damaged;
    }
    // The header packets carry the last flag as their writer set it; the chain ends after them.
    const ChainResult result = ReadChain(chain, layout);
    // Set after ReadChain, which saw only the collected chain and not the file. The offset is the
    // end of the last page read, where the audio pages begin.
    layout.audioStart = offset;
    layout.fileSize = static_cast<uint64_t>(fileSize);
    if (result != ChainResult::NotFlac) lastGranule = LastGranule(file, fileSize, serial);
    return result;
}

}  // namespace adec::flac
