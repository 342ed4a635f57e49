// The raw AAC probe on hand-built ADTS and ADIF streams.
#include <gtest/gtest.h>

#include <cstdio>

#include "aac/aac_probe.h"
#include "aac_fixtures.h"
#include "support/test_support.h"

namespace {

using adec::aac::TAacHeaderInfo;

// Writes bits most significant first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    // Position of the next bit to write, counted from the start of bytes.
    size_t bit = 0;
    // Appends the low n bits of value and ignores higher ones. Put(0xFFF, 12) leaves the bytes FF
    // F0 and the position at 12, so the next field begins in the middle of the second byte.
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i, ++bit) {
            if (bit / 8 >= bytes.size()) bytes.push_back(0);
            // Only ones need writing, because a new byte starts as zero.
            if ((value >> i) & 1) bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
    }
    // Moves to the next byte boundary: with two bytes begun, position 12 becomes 16. A position
    // already on a boundary stays.
    void Align() { bit = bytes.size() * 8; }
};

struct Frame {
    unsigned length;
    // All ones in this field mark a variable rate in ADTS; tests that want a constant rate pass
    // another value, such as 0x100.
    unsigned fullness = 0x7FF;
    unsigned id = 0;  // MPEG-4
    bool oldLayout = false;  // the 13-bit length at bit 32
};

// One ADTS frame of the given length: header, then zeros. Profile LC, 44100 Hz, stereo.
void PutFrame(std::vector<uint8_t>& out, const Frame& f) {
    BitWriter w;
    w.Put(0xFFF, 12);
    w.Put(f.id, 1);
    w.Put(0, 2);
    w.Put(1, 1);  // no CRC
    // The header stores the profile less one, so 1 here is reported as 2 by the probe.
    w.Put(1, 2);  // LC
    w.Put(4, 4);  // 44100
    w.Put(0, 1);
    w.Put(2, 3);
    w.Put(0, 4);
    // The fields so far take 30 bits, where the length normally begins. Two more bits move it to
    // bit 32, and the header grows from 7 to 8 bytes.
    if (f.oldLayout) w.Put(0, 2);
    w.Put(f.length, 13);
    w.Put(f.fullness, 11);
    w.Put(0, 2);
    // The vector is never cut below the header, so a frame of length 0 still has its 7 bytes while
    // its length field says 0.
    w.bytes.resize(std::max<size_t>(f.length, w.bytes.size()), 0);
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
}

TAacHeaderInfo Probe(const std::vector<uint8_t>& bytes) {
    const std::string path = aac_test::Scratch("probe.aac");
    adec_test::WriteFile(path, bytes);
    TAacHeaderInfo info;
    // The probe is expected to return true even for empty or unrecognised content; what it found
    // is judged from info.
    EXPECT_TRUE(adec::aac::ProbeRawAac(path.c_str(), info));
    return info;
}

TEST(AacProbe, ReadBitsAtReadsBigEndianAndZerosPastTheEnd) {
    const std::string path = aac_test::Scratch("bits.bin");
    adec_test::WriteFile(path, {0xAB, 0xCD, 0xEF});
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(adec::aac::ReadBitsAt(f, 0, 12), 0xABCu);
    EXPECT_EQ(adec::aac::ReadBitsAt(f, 4, 16), 0xBCDEu);
    // Only four bits remain at bit 20, the last F; the missing four count as zeros, which gives
    // 0xF0.
    EXPECT_EQ(adec::aac::ReadBitsAt(f, 20, 8), 0xF0u);
    EXPECT_EQ(adec::aac::ReadBitsAt(f, 64, 8), 0u);
    std::fclose(f);
}

TEST(AacProbe, ConstantRateIsJudgedByTheFirstFrame) {
    std::vector<uint8_t> b;
    // The two lengths differ, so an averaged rate would not match the one expected from the
    // 400-byte frame alone.
    PutFrame(b, {400, 0x100});
    PutFrame(b, {800, 0x100});
    const TAacHeaderInfo info = Probe(b);
    EXPECT_EQ(info.headerType, adec::aac::kHeaderAdts);
    EXPECT_EQ(info.version, adec::aac::kVersionMpeg4);
    EXPECT_EQ(info.profile, 2);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.bitrateType, adec::aac::kRateTypeCbr);
    EXPECT_EQ(info.bitrate, 137812);  // 400 * 8 / 1024 * 44100, truncated
    EXPECT_TRUE(adec::aac::IsValidProbe(info));
    // 9600 bits at 137812 bit/s are less than a second, so the integer division gives 0.
    EXPECT_EQ(adec::aac::ProbeDuration(info), 1200 * 8 / 137812);
}

TEST(AacProbe, VariableRateAveragesAtMostThousandFrames) {
    std::vector<uint8_t> b;
    // The last 200 frames are three times as long. Counting all 1200 would raise the mean length
    // from 300 to 400 bytes and show in the bitrate.
    for (int i = 0; i < 1200; ++i) PutFrame(b, {i < 1000 ? 300u : 900u});
    const TAacHeaderInfo info = Probe(b);
    EXPECT_EQ(info.bitrateType, adec::aac::kRateTypeVbr);
    EXPECT_EQ(info.bitrate, static_cast<int32_t>(300 * 8.0 / 1024 * 44100));
}

TEST(AacProbe, ScanStopsAtTrailingId3v1AndBehindLeadingId3v2) {
    // The tag takes 30 bytes: 10 of header, 10 of body as its last size byte says, and 10 of
    // footer, announced by the flag 0x10. Skipping the body alone would put the start of audio at
    // 20.
    std::vector<uint8_t> b = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 10};
    b.resize(30, 0);  // 10-byte body and a 10-byte footer
    for (int i = 0; i < 5; ++i) PutFrame(b, {200u + 100u * i});
    std::vector<uint8_t> v1(128, 0);
    v1[0] = 'T', v1[1] = 'A', v1[2] = 'G';
    b.insert(b.end(), v1.begin(), v1.end());
    const TAacHeaderInfo info = Probe(b);
    EXPECT_EQ(info.audioStart, 30);
    // The five frames of 200 to 600 bytes total 2000, so the mean is 400 bytes.
    EXPECT_EQ(info.bitrate, static_cast<int32_t>(2000 * 8.0 / 1024 / 5 * 44100));
    // The expected duration counts every byte from the start of audio, the trailing 128-byte tag
    // included.
    EXPECT_EQ(adec::aac::ProbeDuration(info), static_cast<int32_t>((b.size() - 30) * 8 / info.bitrate));
}

TEST(AacProbe, OldMpeg4LayoutIsReadWhereOnlyItFindsTheNextFrame) {
    std::vector<uint8_t> b;
    // Read at the usual bit 30, the length 500 comes out as 125, an offset that holds only zeros.
    // Read at bit 32 it leads to the next frame's sync word, which is what decides for the old
    // layout.
    for (int i = 0; i < 4; ++i) PutFrame(b, {500, 0x7FF, 0, true});
    const TAacHeaderInfo info = Probe(b);
    EXPECT_EQ(info.bitrate, static_cast<int32_t>(500 * 8.0 / 1024 * 44100));
    std::vector<uint8_t> mpeg2;
    for (int i = 0; i < 4; ++i) PutFrame(mpeg2, {500, 0x7FF, 1});
    const TAacHeaderInfo info2 = Probe(mpeg2);
    EXPECT_EQ(info2.version, adec::aac::kVersionMpeg2);
    EXPECT_EQ(info2.bitrate, info.bitrate);
}

TEST(AacProbe, DamagedOrForeignStreams) {
    std::vector<uint8_t> zero;
    PutFrame(zero, {0});
    zero.resize(100, 0);
    EXPECT_EQ(Probe(zero).bitrate, 0);  // a zero length is not counted, and the scan ends
    const TAacHeaderInfo text = Probe(std::vector<uint8_t>(100, 'x'));
    EXPECT_EQ(text.headerType, adec::aac::kHeaderUnknown);
    EXPECT_FALSE(adec::aac::IsValidProbe(text));
    const TAacHeaderInfo empty = Probe({});
    EXPECT_FALSE(adec::aac::IsValidProbe(empty));
    TAacHeaderInfo missing;
    EXPECT_FALSE(adec::aac::ProbeRawAac(aac_test::Scratch("missing.aac").c_str(), missing));
}

// An ADIF header with one program configuration element of the given front elements.
std::vector<uint8_t> Adif(bool vbr, std::initializer_list<int> frontIsPair, int lfe, bool copyrightId) {
    BitWriter w;
    for (char c : std::string("ADIF")) w.Put(static_cast<uint8_t>(c), 8);
    w.Put(copyrightId, 1);
    if (copyrightId) {
        for (int i = 0; i < 9; ++i) w.Put(0x41, 8);
    }
    w.Put(0, 1);  // original_copy
    w.Put(0, 1);  // home
    w.Put(vbr, 1);
    w.Put(128000, 23);
    w.Put(0, 4);  // one PCE
    // ADIF has this 20-bit buffer fullness only for a constant rate; writing it for a variable one
    // would shift every later field.
    if (!vbr) w.Put(0, 20);
    w.Put(0, 4);  // element instance tag
    w.Put(1, 2);  // LC
    w.Put(3, 4);  // 48000
    // Four-bit counts of front, side and back elements come first, then the LFE, data and coupling
    // counts and three mixdown flags. The elements themselves follow in the same order, so the
    // counts must match the loops below.
    w.Put(static_cast<uint32_t>(frontIsPair.size()), 4);
    w.Put(0, 4);
    w.Put(0, 4);
    w.Put(static_cast<uint32_t>(lfe), 2);
    w.Put(0, 3);
    w.Put(0, 4);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(0, 1);
    for (int pair : frontIsPair) {
        w.Put(static_cast<uint32_t>(pair), 1);
        w.Put(0, 4);
    }
    for (int i = 0; i < lfe; ++i) w.Put(0, 4);
    w.Align();
    w.Put(0, 8);  // comment bytes
    return w.bytes;
}

TEST(AacProbe, AdifHeaderCountsPairElementsAsTwoChannels) {
    struct Case {
        bool vbr, copyrightId;
        std::vector<uint8_t> bytes;
        int channels;
    };
    for (const Case& c : {Case{true, false, Adif(true, {1}, 0, false), 2}, Case{false, true, Adif(false, {0, 1}, 1, true), 4},
                          Case{false, false, Adif(false, {0}, 0, false), 1}}) {
        const TAacHeaderInfo info = Probe(c.bytes);
        EXPECT_EQ(info.headerType, adec::aac::kHeaderAdif);
        EXPECT_EQ(info.bitrateType, c.vbr ? adec::aac::kRateTypeVbr : adec::aac::kRateTypeCbr);
        EXPECT_EQ(info.bitrate, 128000);
        EXPECT_EQ(info.profile, 2);
        EXPECT_EQ(info.sampleRate, 48000);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.version, adec::aac::kVersionMpeg4);
    }
}

}  // namespace
