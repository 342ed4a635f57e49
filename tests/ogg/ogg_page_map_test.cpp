// The page map that libvorbisfile reads through: bytes in no page read as zeros, page bytes as
// they are; a file of pages alone reads unchanged; a stream with junk between its pages decodes
// as before; capture patterns packed past the search budget hide what follows them.
#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <cstring>

#include "adec.h"
#include "xiph/ogg_page_map.h"
#include "support/test_support.h"

namespace {

using adec::xiph::OggPageMap;
using Bytes = std::vector<uint8_t>;

// One page holding one packet of `size` bytes.
Bytes Page(uint32_t sequence, size_t size) {
    ogg_stream_state os;
    ogg_stream_init(&os, 77);
    os.pageno = static_cast<long>(sequence);
    Bytes packet(size);
    for (size_t i = 0; i < size; ++i) packet[i] = static_cast<uint8_t>(i * 31 + sequence);
    ogg_packet p{};
    p.packet = packet.data();
    p.bytes = static_cast<long>(size);
    p.packetno = sequence;
    ogg_stream_packetin(&os, &p);
    ogg_page og;
    Bytes out;
    while (ogg_stream_flush(&os, &og) != 0) {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    }
    ogg_stream_clear(&os);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Pattern(const char* unit, size_t n) {
    Bytes out(n);
    const size_t len = std::strlen(unit);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(unit[i % len]);
    return out;
}

// The file as a reader through the map sees it, read in pieces of `piece` bytes.
Bytes Seen(const Bytes& file, size_t piece) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    OggPageMap map;
    map.Build(f, file.size());
    std::fclose(f);
    Bytes seen = file;
    for (size_t at = 0; at < seen.size(); at += piece) {
        map.BlankNonPageBytes(at, seen.data() + at, std::min(piece, seen.size() - at));
    }
    return seen;
}

TEST(OggPageMap, BytesOutsidePagesReadAsZeros) {
    const Bytes a = Page(0, 300), b = Page(1, 5000), c = Page(2, 40);
    const Bytes junk = Cat({Pattern("OggS", 64), Pattern("x", 100)});
    Bytes brokenPage = Page(3, 200);
    brokenPage.back() ^= 1;  // its checksum no longer holds
    const Bytes file = Cat({junk, a, b, junk, brokenPage, c, junk});
    const Bytes expected = Cat({Bytes(junk.size()), a, b, Bytes(junk.size() + brokenPage.size()), c, Bytes(junk.size())});
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, file.size()}) EXPECT_EQ(Seen(file, piece), expected) << piece;
}

TEST(OggPageMap, AFileOfPagesReadsUnchanged) {
    adec_test::TempDir dir;
    adec_test::SynthWav(dir.File("a.wav"), 2.0, 44100, 2);
    adec_test::EncodeOgg(dir.File("a.wav"), dir.File("a.ogg"));
    const Bytes file = adec_test::ReadFile(dir.File("a.ogg"));
    EXPECT_EQ(Seen(file, 4096), file);
}

// Junk between two pages of a real stream: libvorbisfile skips it as before.
TEST(OggPageMap, JunkBetweenPagesDecodesAsBefore) {
    adec_test::TempDir dir;
    adec_test::SynthWav(dir.File("a.wav"), 3.0, 44100, 2);
    adec_test::EncodeOgg(dir.File("a.wav"), dir.File("a.ogg"));
    Bytes file = adec_test::ReadFile(dir.File("a.ogg"));
    const Bytes junk = Cat({Pattern("OggS\x00", 3000), Pattern("junk", 500)});
    // after the fourth page
    size_t at = 0;
    for (int page = 0; page < 4; ++page) {
        size_t body = 0;
        for (size_t i = 0; i < file[at + 26]; ++i) body += file[at + 27 + i];
        at += 27 + file[at + 26] + body;
    }
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
    adec_test::WriteFile(dir.File("junk.ogg"), file);
    auto decode = [](const std::string& path) {
        CAdec dec;
        EXPECT_TRUE(dec.Open(path.c_str()));
        tDataBlock* block = dec.DecodeToMemory();
        Bytes pcm;
        if (block != nullptr) pcm.assign(block->Data, block->Data + block->Length);
        FreeDataBlock(block);
        return pcm;
    };
    const Bytes clean = decode(dir.File("a.ogg"));
    ASSERT_FALSE(clean.empty());
    EXPECT_EQ(decode(dir.File("junk.ogg")), clean);
}

// A file read in several stretches: pages on either side of each stretch's end are found.
TEST(OggPageMap, PagesAcrossReadStretches) {
    Bytes file;
    Bytes expected;
    for (uint32_t i = 0; file.size() < (size_t{5} << 20); ++i) {
        const Bytes page = Page(i, 1000 + (i * 7919) % 60000);
        const Bytes junk = Pattern(i % 3 == 0 ? "OggS junk" : "x", 1 + i % 5);
        file.insert(file.end(), page.begin(), page.end());
        file.insert(file.end(), junk.begin(), junk.end());
        expected.insert(expected.end(), page.begin(), page.end());
        expected.resize(expected.size() + junk.size(), 0);
    }
    EXPECT_TRUE(Seen(file, 65536) == expected);
}

// Packed capture patterns each claim a page of about 9 kB to be checked: a few are checked
// and the page after them kept; past the budget no page after them is taken.
TEST(OggPageMap, CapturesPastTheSearchBudgetHideWhatFollows) {
    const Bytes a = Page(0, 300), b = Page(1, 300);
    for (const bool pastBudget : {false, true}) {
        const size_t junkBytes = pastBudget ? size_t{1} << 20 : 4096;
        const Bytes file = Cat({a, Pattern("OggS", junkBytes), b, Bytes(20000)});
        const Bytes seen = Seen(file, 65536);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), seen.begin())) << pastBudget;
        const Bytes tail(seen.begin() + static_cast<std::ptrdiff_t>(a.size() + junkBytes),
                         seen.begin() + static_cast<std::ptrdiff_t>(a.size() + junkBytes + b.size()));
        EXPECT_EQ(tail == b, !pastBudget) << pastBudget;
    }
}

}  // namespace
