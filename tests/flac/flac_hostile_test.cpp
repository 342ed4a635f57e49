// Hand-built FLAC files whose stated lengths and counts lie: every call gives a defined
// result, nothing reads past what the file holds, and a tag update refuses to rewrite them.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "flac/flac_blocks.h"
#include "flac_fixtures.h"

namespace {

using adec_test::Quote;
using Bytes = std::vector<uint8_t>;

Bytes Block(uint8_t type, bool last, const Bytes& body, uint32_t statedLength = UINT32_MAX) {
    const uint32_t n = statedLength == UINT32_MAX ? static_cast<uint32_t>(body.size()) : statedLength;
    Bytes b{static_cast<uint8_t>(type | (last ? 0x80 : 0)), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A comment body: vendor, the stated count, then the comments.
Bytes Comments(uint32_t statedCount, const std::vector<std::string>& comments) {
    Bytes b;
    Le32(b, 3);
    b.insert(b.end(), {'v', 'e', 'n'});
    Le32(b, statedCount);
    for (const auto& c : comments) {
        Le32(b, static_cast<uint32_t>(c.size()));
        b.insert(b.end(), c.begin(), c.end());
    }
    return b;
}

class FlacHostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir;
        const std::string wav = dir_->File("a.wav");
        adec_flac_test::SynthWav(wav, 2.0, 44100, 2, 16);
        const std::string flac = dir_->File("a.flac");
        ASSERT_EQ(adec_test::Run("flac -s --no-padding --no-seektable -o " + Quote(flac) + " " + Quote(wav)), 0);
        const Bytes file = adec_test::ReadFile(flac);
        // "fLaC", STREAMINFO, the encoder's VORBIS_COMMENT (last), then the frames
        streamInfo_ = Bytes(file.begin() + 8, file.begin() + 42);
        const size_t commentLength = (size_t{file[43]} << 16) | (size_t{file[44]} << 8) | file[45];
        audio_ = Bytes(file.begin() + 46 + static_cast<ptrdiff_t>(commentLength), file.end());
        reference_ = adec_flac_test::Mono(adec_flac_test::ReferencePcm(flac, 16), 2);
    }
    static void TearDownTestSuite() { delete dir_; }

    static std::string Write(const std::string& name, const std::vector<Bytes>& blocks, bool withAudio = true) {
        Bytes file{'f', 'L', 'a', 'C'};
        for (const auto& b : blocks) file.insert(file.end(), b.begin(), b.end());
        if (withAudio) file.insert(file.end(), audio_.begin(), audio_.end());
        const std::string path = dir_->File(name);
        adec_test::WriteFile(path, file);
        return path;
    }

    // Tag updates of these files fail and leave them byte for byte.
    static void ExpectRefusedUpdate(const std::string& path) {
        const Bytes before = adec_test::ReadFile(path);
        TMetaData m{};
        std::strcpy(m.Title, "New");
        CAdec dec;
        ASSERT_TRUE(dec.Open(path.c_str()));
        EXPECT_FALSE(dec.UpdateTag_Fields(&m, ADEC_FIELD_TITLE));
        EXPECT_TRUE(adec_test::ReadFile(path) == before);
    }

    static inline adec_test::TempDir* dir_ = nullptr;
    static inline Bytes streamInfo_, audio_;
    static inline std::vector<int16_t> reference_;
};

// A sample count of 2^36 - 1: the duration says so (saturated where it must be), but no
// memory is taken on the claim and the decode holds the frames that are there.
TEST_F(FlacHostile, HugeSampleCountIsAClaimOnly) {
    Bytes info = streamInfo_;
    info[13] |= 0x0F;
    std::memset(&info[14], 0xFF, 4);
    const std::string path = Write("huge.flac", {Block(adec::flac::kStreamInfo, true, info)});
    const TMetaData m = adec_flac_test::Fill(path);
    EXPECT_EQ(m.CodecType, ADEC_CODEC_FLAC);
    EXPECT_EQ(m.Duration, static_cast<int32_t>(((uint64_t{1} << 36) - 1) / 44100));
    EXPECT_EQ(m.Bitrate, 0);
    CAdec dec;
    ASSERT_TRUE(dec.Open(path.c_str()));
    tDataBlock* block = dec.DecodeToMemory();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(adec_test::ToSamples(block->Data, static_cast<size_t>(block->Length)) == reference_);
    FreeDataBlock(block);
}

// A comment count past the block: the comments that are there are read (when the count is one
// a list may hold at all); the block is not rewritten.
TEST_F(FlacHostile, CommentCountPastTheBlock) {
    for (uint32_t count : {1000u, 0x40000000u}) {
        SCOPED_TRACE(count);
        const std::string path = Write("count.flac", {Block(adec::flac::kStreamInfo, false, streamInfo_),
                                                      Block(adec::flac::kVorbisComment, true,
                                                            Comments(count, {"TITLE=First", "ARTIST=Second"}))});
        const TMetaData m = adec_flac_test::Fill(path);
        EXPECT_STREQ(m.Title, count == 1000 ? "First" : "");
        EXPECT_STREQ(m.Artist, count == 1000 ? "Second" : "");
        EXPECT_EQ(m.SampleRate, 44100);
        ExpectRefusedUpdate(path);
    }
}

// Lengths that run past the file: a block, a comment, the vendor.
TEST_F(FlacHostile, LengthsPastTheFile) {
    struct Case {
        const char* name;
        Bytes second;
    } cases[] = {
        {"block.flac", Block(adec::flac::kPicture, true, Bytes(16, 0), 0xFFFFFF)},
        {"comment.flac", Block(adec::flac::kVorbisComment, true, [] {
             Bytes b = Comments(1, {"TITLE=x"});
             b[11] = 0x7F;  // the comment's length
             return b;
         }())},
        {"vendor.flac", Block(adec::flac::kVorbisComment, true, [] {
             Bytes b = Comments(1, {"TITLE=x"});
             b[3] = 0x80;
             return b;
         }())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, {Block(adec::flac::kStreamInfo, false, streamInfo_), c.second});
        const TMetaData m = adec_flac_test::Fill(path);
        EXPECT_EQ(m.CodecType, ADEC_CODEC_FLAC);
        EXPECT_EQ(m.SampleRate, 44100);  // STREAMINFO came before the damage
        EXPECT_STREQ(m.Title, "");
        ExpectRefusedUpdate(path);
    }
}

// A chain of empty blocks without end stops at the block limit; a file that is nothing but
// the marker, or a STREAMINFO cut short, is no FLAC.
TEST_F(FlacHostile, EndlessChainsAndStubs) {
    std::vector<Bytes> blocks{Block(adec::flac::kStreamInfo, false, streamInfo_)};
    for (int i = 0; i < 100000; ++i) blocks.push_back(Block(adec::flac::kPadding, false, {}));
    const std::string chain = Write("chain.flac", blocks);
    adec::flac::FlacLayout layout;
    EXPECT_EQ(adec::flac::ReadChain(adec_test::ReadFile(chain), layout), adec::flac::ChainResult::Damaged);
    EXPECT_EQ(layout.blocks.size(), adec::flac::kMaxBlocks);
    EXPECT_EQ(adec_flac_test::Fill(chain).SampleRate, 44100);
    ExpectRefusedUpdate(chain);

    for (const auto& stub : {Write("marker.flac", {}, false),
                             Write("short.flac", {Block(adec::flac::kStreamInfo, true, Bytes(streamInfo_.begin(), streamInfo_.begin() + 20))}, false)}) {
        SCOPED_TRACE(stub);
        const TMetaData m = adec_flac_test::Fill(stub);
        EXPECT_EQ(m.CodecType, ADEC_CODEC_FLAC);
        EXPECT_EQ(m.SampleRate | m.Channels | m.BitsPerSample | m.Bitrate, 0);
        CAdec dec;
        ASSERT_TRUE(dec.Open(stub.c_str()));
        EXPECT_EQ(dec.DecodeToMemory(), nullptr);
        EXPECT_EQ(dec.DecodeToFile(dir_->File("out.wav").c_str()), 0);
    }
}

}  // namespace
