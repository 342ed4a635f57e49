#pragma once
// Where the real Ogg pages of a file lie. libvorbisfile looks for the last page by scanning
// backwards in growing stretches that each run to the end of the file, checksumming every
// "OggS" on the way: 1 MB of such capture patterns behind the headers took it 17 s, and
// libopusfile 1.4 s. Reads through the map see zeros in place of the bytes that lie in no page,
// which libogg skips as the junk they are, and at no cost.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace adec::xiph {

// Checksum work the search for pages may do, beyond once over the file: real files, damaged
// or not, need only that once; capture patterns packed to need more are taken for no pages.
inline constexpr uint64_t kPageSearchBudgetBytes = uint64_t{64} << 20;

class OggPageMap {
public:
    // Finds the pages of the file's `size` bytes (whole, with a valid checksum), reading it
    // from the start in stretches of about 1 MB. After a page the search goes on at its end;
    // in the bytes between pages every capture is checked, within the budget. Past the budget,
    // no further page is taken. A read that fails leaves every byte counted as page.
    void Build(FILE* file, uint64_t size);
    // Every byte counts as page: for a file that could not be mapped.
    void KeepEverything() { everything_ = true; }
    // Zeroes the bytes of buf (the file's bytes from `pos` on) that lie in no page.
    void BlankNonPageBytes(uint64_t pos, uint8_t* buf, size_t n) const;

private:
    struct Stretch {
        uint64_t begin, end;
    };
    std::vector<Stretch> pages_;  // in file order, each run of adjacent pages one stretch
    bool everything_ = false;
};

}  // namespace adec::xiph
