#pragma once
// A bound on the box tree of an MP4 file, checked before anything walks it recursively.
// TagLib builds one heap object per box and descends into its containers by recursion, so a
// file nested thousands of levels deep overflows the stack and a file of millions of tiny
// boxes costs memory in proportion; such a file is refused instead.
#include <cstdint>
#include <cstdio>

namespace adec::aac {

class Mp4Reader;

// Real files nest about eight levels (moov/trak/mdia/minf/stbl/stsd/mp4a/esds).
inline constexpr int kMaxMp4BoxDepth = 16;
// A long fragmented file holds a few hundred thousand; TagLib keeps ~100 bytes per box.
inline constexpr uint32_t kMaxMp4BoxCount = 1u << 20;

// Walks the boxes as TagLib's parser does (children of moov, udta, mdia, meta, ilst, stbl,
// minf, moof, traf, trak and stsd; an unreadable size ends the walk). False when a box lies
// deeper than kMaxMp4BoxDepth or there are more than kMaxMp4BoxCount boxes.
bool Mp4BoxTreeWithinLimits(FILE* file);
bool Mp4BoxTreeWithinLimits(const char* path);
// The same bounds, and besides every box header can be read and every box lies inside its
// parent (a tail of under 8 bytes inside a container, such as the zero word that may end a
// udta list, excepted). TagLib keeps box offsets in a long, so on a 32-bit build a box that
// claims 2 GB wraps its bounds check round and TagLib reads or rewrites gigabytes; files that
// fail this are kept from TagLib.
bool Mp4BoxTreeNests(const char* path);
bool Mp4BoxTreeNests(FILE* file);
// The same for the file a sample reader has open, what it holds of the moov box taken from
// memory.
bool Mp4BoxTreeWithinLimits(const Mp4Reader& reader);
bool Mp4BoxTreeNests(const Mp4Reader& reader);

}  // namespace adec::aac
