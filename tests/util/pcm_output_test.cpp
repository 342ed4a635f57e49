// The one PCM output path: the WAV header in its forms and size policies, read back by sox;
// the stretch window, padding and down-mix against a plain slice of the whole stream.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/data_block.h"
#include "util/endian.h"
#include "util/pcm_output.h"
#include "util/wav_header.h"

namespace {

using adec::util::BuildWavHeader;
using adec::util::FailedWav;
using adec::util::GetLE16;
using adec::util::GetLE32;
using adec::util::PcmFormat;
using adec::util::PcmOutput;
using adec::util::PcmTarget;
using adec::util::WavFormat;
using adec::util::WavSizePolicy;

TEST(WavHeader, FormsAndSizePolicies) {
    struct Case {
        WavFormat format;
        uint64_t dataBytes;
        WavSizePolicy policy;
        size_t length;
        uint32_t riff, data;
    } cases[] = {
        {{2, 44100, 0}, 4096000, WavSizePolicy::kExact, 44, 4096000 + 36, 4096000},
        {{1, 8000, 0}, 0, WavSizePolicy::kExact, 44, 36, 0},
        {{6, 48000, 0x3F}, 24, WavSizePolicy::kExact, 68, 24 + 60, 24},
        // sizes past what 32 bits hold are capped, never wrapped
        {{2, 44100, 0}, 0xFFFFFFFEull * 2, WavSizePolicy::kExact, 44, 4294967040u, 4294967040u},
        // streaming sizes where the length is unknown (none, or more than an int32 counts)
        {{2, 44100, 0}, 0, WavSizePolicy::kStreamingWhenUnknown, 44, 0x7FFFFFFF - 8, 0x7FFFFFFF - 44},
        {{2, 44100, 0}, 0x7FFFFFFF, WavSizePolicy::kStreamingWhenUnknown, 44, 0x7FFFFFFF - 8, 0x7FFFFFFF - 44},
        {{2, 44100, 0}, 1000, WavSizePolicy::kStreamingWhenUnknown, 44, 1036, 1000},
    };
    for (const Case& c : cases) {
        uint8_t h[adec::util::kMaxWavHeaderBytes];
        ASSERT_EQ(BuildWavHeader(h, c.format, c.dataBytes, c.policy), c.length);
        EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
        EXPECT_EQ(GetLE32(h + 4), c.riff);
        EXPECT_EQ(std::memcmp(h + 8, "WAVEfmt ", 8), 0);
        const bool extensible = c.format.channelMask != 0;
        EXPECT_EQ(GetLE32(h + 16), extensible ? 40u : 16u);
        EXPECT_EQ(GetLE16(h + 20), extensible ? 0xFFFE : 1);
        EXPECT_EQ(GetLE16(h + 22), c.format.channels);
        EXPECT_EQ(GetLE32(h + 24), c.format.sampleRate);
        EXPECT_EQ(GetLE32(h + 28), c.format.sampleRate * 2 * static_cast<uint32_t>(c.format.channels));
        EXPECT_EQ(GetLE16(h + 32), 2 * c.format.channels);
        EXPECT_EQ(GetLE16(h + 34), 16);
        if (extensible) {
            EXPECT_EQ(GetLE16(h + 36), 22);
            EXPECT_EQ(GetLE16(h + 38), 16);
            EXPECT_EQ(GetLE32(h + 40), c.format.channelMask);
            const uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
            EXPECT_EQ(std::memcmp(h + 44, guid, 16), 0);
        }
        EXPECT_EQ(std::memcmp(h + c.length - 8, "data", 4), 0);
        EXPECT_EQ(GetLE32(h + c.length - 4), c.data);
    }
}

// A stream of `frames` frames whose every sample is distinct, as the little-endian bytes a
// decoder gives.
std::vector<int16_t> Ramp(size_t frames, int channels) {
    std::vector<int16_t> v(frames * static_cast<size_t>(channels));
    std::iota(v.begin(), v.end(), int16_t{-3000});
    return v;
}

std::vector<int16_t> Samples(const tDataBlock* block) {
    return adec_test::ToSamples(block->Data, static_cast<size_t>(block->Length));
}

TEST(PcmOutput, StretchIsTheSliceOfTheWholeStream) {
    struct Case {
        uint64_t skipped;   // frames before the first delivered one
        uint64_t first, frames;
        bool pad;
        size_t piece;       // frames per write
    } cases[] = {
        {0, 0, 100, false, 7},    {0, 13, 50, false, 7},  {0, 13, 50, false, 1000},
        {20, 13, 50, false, 9},   // decoding began past the stretch's start
        {0, 390, 50, false, 16},  // the stream ends inside the stretch: no padding
        {0, 390, 50, true, 16},   // the same padded with silence
        {0, 500, 10, true, 16},   // wholly past the end: all silence
    };
    const size_t total = 400;
    const int channels = 2;
    const std::vector<int16_t> stream = Ramp(total, channels);
    for (const Case& c : cases) {
        PcmOutput out(PcmTarget{});
        ASSERT_TRUE(out.Begin(PcmFormat{44100, channels, 0, -1}));
        ASSERT_TRUE(out.SetStretch(c.first, c.frames, c.pad));
        out.Skip(c.skipped);
        for (size_t f = c.skipped; f < total && !out.Full(); f += c.piece) {
            const size_t n = std::min(c.piece, total - f);
            ASSERT_TRUE(out.Write(stream.data() + f * channels, n * channels));
        }
        ASSERT_TRUE(out.Finish());
        std::vector<int16_t> expect;
        for (uint64_t f = std::max(c.first, c.skipped); f < std::min<uint64_t>(c.first + c.frames, total); ++f) {
            expect.insert(expect.end(), stream.begin() + static_cast<long>(f * channels),
                          stream.begin() + static_cast<long>((f + 1) * channels));
        }
        if (c.pad) expect.resize(c.frames * channels, 0);
        tDataBlock* block = out.TakeBlock();
        EXPECT_EQ(Samples(block), expect) << c.first << " " << c.frames << " skipped " << c.skipped;
        adec::util::ReleaseDataBlock(block);
    }
}

TEST(PcmOutput, InPlaceWritesKeepTheLimitAndTheStretch) {
    const std::vector<int16_t> stream = Ramp(100, 1);
    // a whole decode capped at 30 bytes: the rest of what the decoder wrote is dropped
    PcmOutput capped(PcmTarget{});
    ASSERT_TRUE(capped.Begin(PcmFormat{8000, 1, 0, -1}));
    capped.SetLimit(30);
    for (size_t f = 0; f < 100 && !capped.Full(); f += 20) {
        uint8_t* tail = capped.Tail(40);
        ASSERT_NE(tail, nullptr);
        std::memcpy(tail, stream.data() + f, 40);
        capped.Commit(40);
    }
    EXPECT_EQ(capped.Tail(40), nullptr);
    EXPECT_EQ(capped.PcmBytes(), 30u);
    // a stretch from frame 5 written in place is moved to where it belongs
    PcmOutput stretch(PcmTarget{});
    ASSERT_TRUE(stretch.Begin(PcmFormat{8000, 1, 0, -1}));
    ASSERT_TRUE(stretch.SetStretch(5, 10, false));
    std::memcpy(stretch.Tail(40), stream.data(), 40);
    stretch.Commit(40);
    EXPECT_TRUE(stretch.Full());
    tDataBlock* block = stretch.TakeBlock();
    EXPECT_EQ(Samples(block), std::vector<int16_t>(stream.begin() + 5, stream.begin() + 15));
    adec::util::ReleaseDataBlock(block);
}

// A stretch longer than a block holds is what a block holds: it is taken, never refused (its
// byte size once overflowed), and an unpadded one ends with the stream.
TEST(PcmOutput, CapsStretchesPastABlockAndRefusesFormatsWithoutChannels) {
    PcmOutput out(PcmTarget{});
    EXPECT_FALSE(out.Begin(PcmFormat{44100, 0, 0, -1}));
    EXPECT_FALSE(out.Begin(PcmFormat{0, 2, 0, -1}));
    ASSERT_TRUE(out.Begin(PcmFormat{48000, 2, 0, -1}));
    ASSERT_TRUE(out.SetStretch(0, uint64_t{1} << 40, false));  // 4 TiB of PCM asked for
    const std::vector<int16_t> frames = Ramp(4800, 2);
    ASSERT_TRUE(out.Write(frames.data(), frames.size()));
    EXPECT_FALSE(out.Full());
    ASSERT_TRUE(out.Finish());
    EXPECT_EQ(out.PcmBytes(), frames.size() * 2);
}

// A WAV target: the down-mix, the header true to what was written (checked by sox), and what
// a failed decode or write leaves.
TEST(PcmOutput, WavFilesAsSoxReadsThem) {
    adec_test::TempDir dir;
    struct Case {
        int channels;
        uint32_t mask;
        int lfe;
        bool mono;
        int soxChannels;
    } cases[] = {{2, 0, -1, false, 2}, {2, 0, -1, true, 1}, {6, 0x3F, 3, false, 6}, {6, 0x3F, 3, true, 1}, {1, 0, -1, true, 1}};
    for (const Case& c : cases) {
        const std::string path = dir.File("out.wav");
        PcmOutput out(PcmTarget{c.mono, path.c_str(), WavSizePolicy::kExact, FailedWav::kNothing});
        ASSERT_TRUE(out.Begin(PcmFormat{48000, c.channels, c.mask, c.lfe}));
        const std::vector<int16_t> frames = Ramp(4800, c.channels);
        ASSERT_TRUE(out.Write(frames.data(), frames.size()));
        ASSERT_TRUE(out.Finish());
        const auto file = adec_test::ReadFile(path);
        const size_t header = c.mask != 0 && !c.mono ? 68 : 44;
        ASSERT_EQ(file.size(), header + 4800 * 2 * static_cast<size_t>(c.soxChannels));
        EXPECT_EQ(out.HeaderBytes(), header);
        EXPECT_EQ(out.DecodedBytes(), frames.size() * 2);  // before the down-mix
        EXPECT_EQ(adec_test::RunCapture("soxi -c " + path), std::to_string(c.soxChannels) + "\n");
        EXPECT_EQ(adec_test::RunCapture("soxi -s " + path), "4800\n");
        if (c.mono && c.channels == 6) {
            // the floor mean of all channels but LFE (index 3 after the reorder)
            const int16_t* f = frames.data();
            const int sum = f[0] + f[1] + f[2] + f[4] + f[5];
            const auto first = static_cast<int16_t>(GetLE16(file.data() + header));
            EXPECT_EQ(first, static_cast<int16_t>(sum >= 0 ? sum / 5 : -((-sum + 4) / 5)));
        }
    }
    // a failed decode leaves the target's choice
    for (FailedWav failed : {FailedWav::kNothing, FailedWav::kEmptyFile}) {
        const std::string path = dir.File(failed == FailedWav::kNothing ? "none.wav" : "empty.wav");
        PcmOutput out(PcmTarget{false, path.c_str(), WavSizePolicy::kExact, failed});
        EXPECT_FALSE(out.Finish());  // no stream was begun
        EXPECT_EQ(adec_test::FileExists(path), failed == FailedWav::kEmptyFile);
        if (failed == FailedWav::kEmptyFile) {
            EXPECT_TRUE(adec_test::ReadFile(path).empty());
        }
    }
    // a write that cannot complete is a failure
    for (const char* bad : {"/dev/full", "/nonexistent-folder/out.wav"}) {
        PcmOutput out(PcmTarget{false, bad, WavSizePolicy::kExact, FailedWav::kNothing});
        ASSERT_TRUE(out.Begin(PcmFormat{8000, 1, 0, -1}));
        const std::vector<int16_t> frames = Ramp(8000, 1);
        ASSERT_TRUE(out.Write(frames.data(), frames.size()));
        EXPECT_FALSE(out.Finish()) << bad;
    }
}

// A consumer gets, piece by piece, exactly the one-channel PCM a memory target would hold,
// however the decode's pieces cut the frames, and the output itself keeps next to nothing.
TEST(PcmOutput, AConsumerGetsTheDownMixPieceByPiece) {
    struct Collect final : adec::util::PcmConsumer {
        std::vector<uint8_t> got;
        size_t pieces = 0;
        bool Take(const uint8_t* pcm, size_t bytes) override {
            EXPECT_EQ(bytes % 2, 0u);
            got.insert(got.end(), pcm, pcm + bytes);
            ++pieces;
            return true;
        }
    };
    for (int channels : {1, 2, 6}) {
        SCOPED_TRACE(channels);
        std::vector<int16_t> stream(static_cast<size_t>(channels) * 300001);
        for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<int16_t>((i * 7919 + i / 3) & 0xFFFF);
        const PcmFormat format{44100, channels, 0, channels == 6 ? 3 : -1};
        PcmOutput whole(PcmTarget{true, nullptr, WavSizePolicy::kExact, FailedWav::kNothing});
        ASSERT_TRUE(whole.Begin(format));
        ASSERT_TRUE(whole.Write(stream.data(), stream.size()));
        ASSERT_TRUE(whole.Finish());
        tDataBlock* block = whole.TakeBlock();
        const std::vector<uint8_t> expect(block->Data, block->Data + block->Length);
        adec::util::ReleaseDataBlock(block);

        Collect sink;
        PcmOutput out(PcmTarget{true, nullptr, WavSizePolicy::kExact, FailedWav::kNothing, &sink});
        ASSERT_TRUE(out.Begin(format));
        ASSERT_TRUE(out.Reserve(1 << 30, 1 << 30));
        EXPECT_LT(out.Buffer().capacity(), size_t{4} << 20);
        const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
        const size_t total = stream.size() * 2;
        // odd pieces, through both ways a decoder writes
        for (size_t at = 0, piece = 1; at < total; piece = piece * 3 % 65521 + 1) {
            const size_t n = std::min(piece, total - at);
            if (piece % 2 == 0) {
                ASSERT_TRUE(out.WriteBytes(bytes + at, n));
            } else {
                uint8_t* tail = out.Tail(n);
                ASSERT_NE(tail, nullptr);
                std::memcpy(tail, bytes + at, n);
                out.Commit(n);
            }
            at += n;
            ASSERT_LT(out.PcmBytes(), size_t{1} << 20);
        }
        ASSERT_TRUE(out.Finish());
        EXPECT_EQ(sink.got, expect);
        EXPECT_GT(sink.pieces, 2u);
        EXPECT_EQ(out.DecodedBytes(), total);
    }
}

}  // namespace
