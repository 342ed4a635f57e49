// Damaged and foreign input: clear results, at most one error line, no crash or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "aac/aac_branch.h"
#include "aac_fixtures.h"
#include "support/test_support.h"
#include "util/data_block.h"

namespace {

using aac_test::Fixture;
using aac_test::Scratch;

std::vector<uint8_t> Be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// A box of the given type around a body.
std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& body) {
    // The size field counts its own 4 bytes and the 4 of the type: Ftyp's 8-byte body gives 16.
    std::vector<uint8_t> b = Be32(static_cast<uint32_t>(body.size() + 8));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> Ftyp() { return Box("ftyp", {'M', '4', 'A', ' ', 0, 0, 0, 0}); }

// An MP4 file whose only track is video.
std::vector<uint8_t> VideoOnly() {
    // The handler type sits at offset 8 of the body, after version, flags and a reserved word;
    // "vide" there makes the track video.
    std::vector<uint8_t> hdlr(24, 0);
    std::memcpy(hdlr.data() + 8, "vide", 4);
    // Version and flags, an entry count of 1, then one avc1 entry whose 78 zero bytes fill the
    // fixed fields of a video sample entry.
    std::vector<uint8_t> stsd = Concat({std::vector<uint8_t>(4, 0), Be32(1), Box("avc1", std::vector<uint8_t>(78, 0))});
    auto stbl = Box("stbl", Box("stsd", stsd));
    auto trak = Box("trak", Box("mdia", Concat({Box("hdlr", hdlr), Box("minf", stbl)})));
    return Concat({Ftyp(), Box("moov", trak), Box("mdat", std::vector<uint8_t>(64, 0))});
}

// One damaged or foreign input. The bytes come from a function, so a fixture is read when its test
// runs and not while the tests are being registered.
struct BadCase {
    const char* name;
    const char* extension;
    std::function<std::vector<uint8_t>()> bytes;
    bool holdsMoov = false;  // TagLib may then write tags
};

// Keeps the leading part of a fixture, rounded down to whole bytes: 0.5 of 1001 bytes leaves 500.
std::vector<uint8_t> Prefix(const std::string& fixture, double part) {
    std::vector<uint8_t> b = adec_test::ReadFile(Fixture(fixture));
    b.resize(static_cast<size_t>(b.size() * part));
    return b;
}

// Each name serves both as the scratch file's name and as the test's name, so it must be unique
// and hold only letters, digits and underscores, as GoogleTest demands.
std::vector<BadCase> Cases() {
    return {
        {"empty", "aac", [] { return std::vector<uint8_t>(); }},
        {"empty_m4a", "m4a", [] { return std::vector<uint8_t>(); }},
        {"text_named_aac", "aac", [] { return std::vector<uint8_t>(5000, 'x'); }},
        {"text_named_m4a", "m4a", [] { return std::vector<uint8_t>(5000, 'x'); }},
        {"sync_noise", "aac", [] { return std::vector<uint8_t>(5000, 0xFF); }},
        {"truncated_aac", "aac", [] { return Prefix("stereo48.aac", 0.5); }},
        {"truncated_header", "aac", [] { return Prefix("stereo48.aac", 0.0003); }},
        {"truncated_m4a_start", "m4a", [] { return Prefix("stereo48.m4a", 0.02); }},
        {"truncated_m4a", "m4a", [] { return Prefix("stereo48.m4a", 0.7); }},
        {"video_only", "mp4", [] { return VideoOnly(); }, true},
        {"box_past_end", "m4a", [] { return Concat({Ftyp(), Be32(0x7FFFFFF0), {'m', 'o', 'o', 'v'}, Be32(0)}); }},
        {"moov_child_past_end", "m4a",
         [] { return Concat({Ftyp(), Box("moov", Concat({Be32(4000), {'t', 'r', 'a', 'k'}}))}); }},
        {"zero_frame_length", "aac",
         [] {
             std::vector<uint8_t> b = adec_test::ReadFile(Fixture("stereo48.aac"));
             // The first frame's 13-bit length at bit 30 set to 0.
             b[3] &= 0xFC;
             b[4] = 0;
             // Only the top three bits of this byte belong to the length; the mask keeps the other
             // five as they were.
             b[5] &= 0x1F;
             return b;
         }},
        {"second_frame_length_huge", "aac",
         [] {
             std::vector<uint8_t> b = adec_test::ReadFile(Fixture("stereo48.aac"));
             // The 13 bits are spread over three bytes: low bits 0 in b[3], 0x2E in b[4] and 0x60
             // in b[5] give 0 + 368 + 3 = 371, which is where the second frame starts.
             const size_t len = ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
             // Sets the upper ten of the second frame's 13 length bits, so it claims at least 8184
             // bytes whatever the last three hold.
             b[len + 3] |= 0x03;
             b[len + 4] = 0xFF;
             return b;
         }},
    };
}

class BadInput : public testing::TestWithParam<BadCase> {};

// Takes one input through the metadata reader, the four decode calls and, where it applies, the
// tag writer. The return values of the decodes are left open; what counts is that each call comes
// back with at most one line on stderr.
TEST_P(BadInput, FailsCleanly) {
    const BadCase& c = GetParam();
    const std::string path = Scratch(std::string(c.name) + "." + c.extension);
    adec_test::WriteFile(path, c.bytes());
    // Taken before the first call, so the comparison at the end also shows that reading and
    // decoding left the file alone.
    const std::vector<uint8_t> before = adec_test::ReadFile(path);
    const std::string out = Scratch("bad.wav");
    TMetaData meta{};
    std::string err;
    err = aac_test::CaptureStderr([&] { adec::aac::FillMetaData(path.c_str(), &meta); });
    EXPECT_LE(aac_test::CountLines(err, ""), 1) << err;
    // Equal counts mean that a line, if one is printed, is an error line.
    EXPECT_EQ(aac_test::CountLines(err, "Error"), aac_test::CountLines(err, "")) << err;
    for (int op = 0; op < 4; ++op) {
        err = aac_test::CaptureStderr([&] {
            tDataBlock* block = nullptr;
            if (op == 0) adec::aac::DecodeToFile(path.c_str(), out.c_str());
            if (op == 1) adec::aac::DecodeToFile_Mono(path.c_str(), out.c_str());
            if (op == 2) block = adec::aac::DecodeToMemory(path.c_str());
            if (op == 3) block = adec::aac::DecodeToMemory_partly(path.c_str(), 1, 3);
            // No block and an empty block both pass; only a block that claims a length must have
            // data behind it.
            if (block != nullptr && block->Length > 0) {
                EXPECT_NE(block->Data, nullptr);
            }
            // Operations 0 and 1 write a file and leave block null, so the release is called with
            // null there.
            adec::util::ReleaseDataBlock(block);
        });
        EXPECT_LE(aac_test::CountLines(err, ""), 1) << op << ": " << err;
    }
    // Raw AAC cases and the one with a moov box are left out; for the rest a refused update must
    // not change a single byte.
    if (std::string(c.extension) != "aac" && !c.holdsMoov) {
        EXPECT_FALSE(adec::aac::UpdateTag(path.c_str(), &meta));
        EXPECT_EQ(adec_test::ReadFile(path), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, testing::ValuesIn(Cases()), [](const auto& info) { return info.param.name; });

TEST(AacBadInput, UnopenableInput) {
    const std::string missing = Scratch("missing.aac");
    const std::string out = Scratch("missing.wav");
    // A file that cannot be opened gives 1 and still creates an empty output, whereas junk that
    // opens gives 0 in the next test.
    EXPECT_EQ(adec::aac::DecodeToFile(missing.c_str(), out.c_str()), 1);
    EXPECT_TRUE(adec_test::FileExists(out));
    EXPECT_TRUE(adec_test::ReadFile(out).empty());
    tDataBlock* block = adec::aac::DecodeToMemory(missing.c_str());
    ASSERT_NE(block, nullptr);  // 1 is counted as a result: an empty block
    EXPECT_EQ(block->Length, 0);
    adec::util::ReleaseDataBlock(block);
}

TEST(AacBadInput, NotAacGivesNoBlockAndOneErrorLine) {
    const std::string path = Scratch("junk.aac");
    adec_test::WriteFile(path, std::vector<uint8_t>(3000, 'j'));
    // A non-null start value, so that the null check below proves the call returned null. It is
    // never dereferenced.
    tDataBlock* block = reinterpret_cast<tDataBlock*>(1);
    const std::string err = aac_test::CaptureStderr([&] { block = adec::aac::DecodeToMemory(path.c_str()); });
    EXPECT_EQ(block, nullptr);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(err.rfind("Error initializing decoder library.", 0), 0u) << err;
    EXPECT_EQ(aac_test::CountLines(err, ""), 1);
    const std::string out = Scratch("junk.wav");
    EXPECT_EQ(adec::aac::DecodeToFile(path.c_str(), out.c_str()), 0);
    EXPECT_TRUE(adec_test::ReadFile(out).empty());
}

TEST(AacBadInput, DamagedFrameInTheMiddleKeepsWhatCameBefore) {
    std::vector<uint8_t> b = adec_test::ReadFile(Fixture("stereo48.aac"));
    const size_t half = b.size() / 2;
    // Zeroes 40 bytes from the middle on; the file keeps its length and everything after the
    // damage.
    std::fill(b.begin() + static_cast<long>(half), b.begin() + static_cast<long>(half) + 40, 0x00);
    const std::string path = Scratch("damaged.aac");
    adec_test::WriteFile(path, b);
    const std::string out = Scratch("damaged.wav");
    int r = 0;
    const std::string err = aac_test::CaptureStderr([&] { r = adec::aac::DecodeToFile(path.c_str(), out.c_str()); });
    EXPECT_EQ(aac_test::CountLines(err, "Error: "), 1) << err;
    const aac_test::Wav wav = aac_test::ReadWav(out);
    const aac_test::Wav full = aac_test::FaadDecode(Fixture("stereo48.aac"));
    // The bounds are loose on purpose of the damage's position: more than a quarter of the samples
    // must survive, but not all of them.
    EXPECT_GT(wav.samples.size(), full.samples.size() / 4);
    EXPECT_LT(wav.samples.size(), full.samples.size());
    // The last 4096 samples are left out of the comparison, since output next to the damage need
    // not match the undamaged decode.
    EXPECT_TRUE(std::equal(wav.samples.begin(), wav.samples.end() - 4096, full.samples.begin()));
    // The result is the size of the WAV file: a 44-byte header and 2 bytes a sample, so 10000
    // samples give 20044.
    EXPECT_EQ(static_cast<size_t>(r), 44 + 2 * wav.samples.size());
}

// With moov first, a cut file keeps its tables: samples past the cut cannot be read.
TEST(AacBadInput, CutMp4KeepsItsDecodedPartWithAMatchingHeader) {
    const std::string faststart = Scratch("faststart.m4a");
    // Copies the audio without encoding it again and moves moov to the front. The test stops here
    // if ffmpeg fails, as the rest needs its output.
    ASSERT_EQ(adec_test::Run("ffmpeg -v error -y -i " + adec_test::Quote(Fixture("stereo48.m4a")) +
                             " -c copy -movflags +faststart " + adec_test::Quote(faststart)),
              0);
    std::vector<uint8_t> b = adec_test::ReadFile(faststart);
    // Multiplies before dividing, because 6 / 10 alone would be 0 in integers.
    b.resize(b.size() * 6 / 10);
    const std::string path = Scratch("cut.m4a");
    adec_test::WriteFile(path, b);
    const std::string out = Scratch("cut.wav");
    int r = 0;
    const std::string err = aac_test::CaptureStderr([&] { r = adec::aac::DecodeToFile(path.c_str(), out.c_str()); });
    EXPECT_EQ(err.rfind("Error: Reading from MP4 file failed.", 0), 0u) << err;
    EXPECT_EQ(aac_test::CountLines(err, ""), 1);
    const std::vector<uint8_t> wav = adec_test::ReadFile(out);
    // Must stop the test on failure: the header bytes read below need at least 44 bytes in the
    // file.
    ASSERT_GT(wav.size(), 44u + 100000);
    EXPECT_EQ(static_cast<size_t>(r), wav.size());
    // The data chunk's size, little-endian at offset 40: bytes 40 0D 03 00 in hex give 200000. The
    // top byte is widened first so that the shift by 24 cannot reach an int's sign bit.
    const uint32_t dataBytes = wav[40] | (wav[41] << 8) | (wav[42] << 16) | (uint32_t{wav[43]} << 24);
    EXPECT_EQ(dataBytes, wav.size() - 44);  // the header describes what was decoded
    const aac_test::Wav full = aac_test::FaadDecode(Fixture("stereo48.m4a"));
    const aac_test::Wav cut = aac_test::ReadWav(out);
    // Here the whole decoded part must match, with no tail left out: the cut removes samples but
    // does not alter those before it.
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), full.samples.begin()));
}

}  // namespace
