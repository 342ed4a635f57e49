// Decodes through the facade compared sample for sample with oggdec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "adec.h"
#include "support/test_support.h"
#include "util/endian.h"

namespace {

using adec_test::TempDir;

// One encoded Ogg with the PCM that an independent decoder gives for it. The tests compare the
// facade with reference, so it must never come from CAdec itself.
struct Fixture {
    std::string path;
    int channels;
    int rate;
    std::vector<int16_t> reference;  // oggdec's PCM, interleaved
};

class OggDecode : public ::testing::Test {
protected:
    // Runs once for the suite, because synthesizing, encoding and running oggdec for each test
    // would be slow. dir_ has to be created first, since Make builds its paths from it.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        stereo_ = Make("stereo.ogg", 7.3, 44100, 2);
        mono_ = Make("mono.ogg", 3.2, 22050, 1);
        six_ = Make("six.ogg", 2.1, 48000, 6);
    }
    // A Fixture holds only a path string and samples, nothing that points into dir_, so the order
    // of these deletes does not matter.
    static void TearDownTestSuite() {
        delete dir_;
        delete stereo_;
        delete mono_;
        delete six_;
    }
    // Synthesizes a WAV, encodes it to Ogg and lets oggdec decode the result. The reference
    // therefore already contains the losses of the encoder, and the comparisons can demand exact
    // equality. The caller owns the returned Fixture.
    static Fixture* Make(const std::string& name, double seconds, int rate, int channels) {
        auto* f = new Fixture{dir_->File(name), channels, rate, {}};
        const std::string wav = dir_->File(name + ".wav");
        adec_test::SynthWav(wav, seconds, rate, channels);
        adec_test::EncodeOgg(wav, f->path, 3);
        f->reference = adec_test::OggdecPcm(f->path);
        // Requires more than one second of audio, 88200 samples for 44100 Hz stereo. Without this,
        // a failed encode could leave an empty reference for the tests to compare with.
        EXPECT_GT(f->reference.size(), static_cast<size_t>(rate * channels));
        return f;
    }

    // Computes the expected downmix from the interleaved reference, one output sample for each
    // frame. An incomplete frame at the end is dropped by the loop condition.
    static std::vector<int16_t> Mono(const Fixture& f) {
        std::vector<int16_t> out;
        for (size_t i = 0; i + f.channels <= f.reference.size(); i += f.channels) {
            int32_t sum = 0;
            // Counts the channels that really enter the sum, so a six-channel frame is divided by
            // 5 and not by 6.
            int used = 0;
            for (int c = 0; c < f.channels; ++c) {
                if (f.channels == 6 && c == 5) continue;  // LFE is the last of six Vorbis channels
                sum += f.reference[i + c];
                ++used;
            }
            // Rounds towards minus infinity, where plain integer division would round towards
            // zero. With used = 2, a sum of 3 gives 1 and a sum of -3 gives -((3 + 1) / 2) = -2.
            // With a single channel the sample stays as it is.
            out.push_back(static_cast<int16_t>(sum >= 0 ? sum / used : -((-sum + used - 1) / used)));
        }
        return out;
    }

    // Copies the samples out and frees the block, so the caller must not use the block afterwards.
    // Length counts bytes, not samples. A null block is recorded as a failure before the empty
    // result is returned, so it cannot pass for a valid block of length zero.
    static std::vector<int16_t> BlockSamples(tDataBlock* block) {
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return {};
        auto s = adec_test::ToSamples(block->Data, static_cast<size_t>(block->Length));
        FreeDataBlock(block);
        return s;
    }

    // googletest creates a new fixture object for each test, so whatever the tests share has to be
    // static.
    static inline TempDir* dir_ = nullptr;
    static inline Fixture* stereo_ = nullptr;
    static inline Fixture* mono_ = nullptr;
    static inline Fixture* six_ = nullptr;
};

// dataSize is what the header states, while samples holds what the file really contains, so a test
// can check one against the other. mask stays 0 unless the format chunk is 40 bytes long.
struct Wav {
    int channels = 0, rate = 0;
    uint32_t riffSize = 0, dataSize = 0, formatSize = 0, mask = 0;
    size_t fileSize = 0;
    std::vector<int16_t> samples;
};

// A 16-bit WAV file, plain or extensible: its chunks walked as a reader would.
Wav ReadWav(const std::string& path) {
    const auto bytes = adec_test::ReadFile(path);
    Wav w;
    w.fileSize = bytes.size();
    // Anything shorter than the smallest header leaves all fields but fileSize at zero, so the
    // caller's comparisons fail instead of reading past the end.
    if (bytes.size() < 44) return w;
    using adec::util::GetLE16;
    using adec::util::GetLE32;
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVE", 4), 0);
    w.riffSize = GetLE32(&bytes[4]);
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t n = GetLE32(&bytes[at + 4]);
        const uint8_t* body = &bytes[at + 8];
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            w.formatSize = n;
            // A 40-byte format chunk must carry the extensible tag 0xFFFE, a shorter one the plain
            // PCM tag 1.
            EXPECT_EQ(GetLE16(body), n == 40 ? 0xFFFE : 1);
            w.channels = GetLE16(body + 2);
            w.rate = static_cast<int>(GetLE32(body + 4));
            EXPECT_EQ(GetLE32(body + 8), static_cast<uint32_t>(w.rate * 2 * w.channels));
            EXPECT_EQ(GetLE16(body + 12), 2 * w.channels);
            EXPECT_EQ(GetLE16(body + 14), 16);
            if (n == 40) w.mask = GetLE32(body + 20);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            w.dataSize = n;
            // Limits the stated size to the bytes left in the file, so a header that promises too
            // much shows up as a mismatch between dataSize and samples.
            w.samples = adec_test::ToSamples(body, std::min<size_t>(n, bytes.size() - at - 8));
            break;
        }
        // RIFF chunks start at even offsets, and the pad byte is not part of the stated size: a
        // chunk of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + n + (n & 1);
    }
    return w;
}

// Vorbis channel order (oggdec -R gives it) in WAV order, for the 5.1 layout.
std::vector<int16_t> VorbisToWavOrder(const std::vector<int16_t>& pcm, int channels) {
    if (channels != 6) return pcm;
    // Entry c names the Vorbis channel that belongs at WAV position c. The LFE, for example, is
    // last in Vorbis order (5) and goes to WAV position 3.
    static const int kOrder[6] = {0, 2, 1, 5, 3, 4};
    std::vector<int16_t> out(pcm.size());
    for (size_t i = 0; i + 6 <= pcm.size(); i += 6) {
        for (int c = 0; c < 6; ++c) out[i + static_cast<size_t>(c)] = pcm[i + static_cast<size_t>(kOrder[c])];
    }
    return out;
}

// Mono and stereo under the plain 44-byte header, as oggdec gives them; 5.1 in WAV order
// under the extensible header with its channel mask.
TEST_F(OggDecode, ToFileKeepsAllChannelsAndMatchesOggdec) {
    for (const Fixture* f : {stereo_, mono_, six_}) {
        CAdec dec;
        ASSERT_TRUE(dec.Open(f->path.c_str()));
        const std::string out = dir_->File("out.wav");
        // On success the return value is the size of the Ogg input in bytes, not the size of the
        // WAV written.
        EXPECT_EQ(dec.DecodeToFile(out.c_str()), static_cast<int>(adec_test::ReadFile(f->path).size()));
        const Wav w = ReadWav(out);
        EXPECT_EQ(w.channels, f->channels);
        EXPECT_EQ(w.rate, f->rate);
        EXPECT_EQ(w.formatSize, f->channels > 2 ? 40u : 16u);
        EXPECT_EQ(w.mask, f->channels > 2 ? 0x3Fu : 0u);
        EXPECT_EQ(w.dataSize, f->reference.size() * 2);
        // The RIFF size leaves out its own tag and size field, which are 8 bytes.
        EXPECT_EQ(w.riffSize, w.fileSize - 8);
        EXPECT_EQ(w.samples, VorbisToWavOrder(f->reference, f->channels)) << f->path;
    }
}

// Each Vorbis layout of 3 to 8 channels comes out in WAV order: oggenc takes a WAV file in WAV
// order (a tone of its own on each channel) and stores it in Vorbis order; decoded, each
// channel carries the tone it had in the source, under the layout's speaker mask.
TEST_F(OggDecode, EveryVorbisLayoutComesOutInWavOrder) {
    // Indexed by channel count, so the first three entries are unused. Each mask has as many bits
    // set as there are channels: 0x33 has four, 0x70F has seven.
    const uint32_t masks[9] = {0, 0, 0, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
    for (int channels = 3; channels <= 8; ++channels) {
        SCOPED_TRACE(channels);
        const std::string wav = dir_->File("layout.wav"), ogg = dir_->File("layout.ogg"), out = dir_->File("l.wav");
        std::string tones;
        // LFE (WAV channel 4 of 6 to 8) is kept below 120 Hz by the encoder
        for (int c = 0; c < channels; ++c) tones += " sine " + std::to_string(channels >= 6 && c == 3 ? 50 : 300 + 250 * c);
        ASSERT_EQ(adec_test::Run("sox -n -r 48000 -c " + std::to_string(channels) + " -b 16 " + adec_test::Quote(wav) +
                                 " synth 1" + tones + " gain -12 2>/dev/null"),
                  0);
        adec_test::EncodeOgg(wav, ogg, 5);
        CAdec dec;
        ASSERT_TRUE(dec.Open(ogg.c_str()));
        ASSERT_GT(dec.DecodeToFile(out.c_str()), 0);
        const Wav source = ReadWav(wav), got = ReadWav(out);
        EXPECT_EQ(got.channels, channels);
        EXPECT_EQ(got.mask, masks[channels]);
        // the source channel each decoded channel follows most closely
        const size_t frames = std::min(source.samples.size(), got.samples.size()) / static_cast<size_t>(channels);
        for (int c = 0; c < channels; ++c) {
            // Starting at -1 makes the first source channel a candidate even when its score is
            // negative.
            int best = -1;
            double bestScore = 0;
            for (int s = 0; s < channels; ++s) {
                double score = 0;
                // Multiplies the two signals and sums the products. Equal tones add up while
                // different ones largely cancel, so the highest score marks the matching source
                // channel. 2048 frames are left out at either end, and the bound is written as an
                // addition because frames is unsigned and a subtraction could wrap.
                for (size_t k = 2048; k + 2048 < frames; ++k) {
                    score += double(got.samples[k * channels + c]) * source.samples[k * channels + s];
                }
                if (best < 0 || score > bestScore) best = s, bestScore = score;
            }
            EXPECT_EQ(best, c);
        }
    }
}

TEST_F(OggDecode, OneChannelResultsDownmixEverySource) {
    for (const Fixture* f : {stereo_, mono_, six_}) {
        const auto expect = Mono(*f);
        CAdec dec;
        ASSERT_TRUE(dec.Open(f->path.c_str()));
        const std::string out = dir_->File("mono.wav");
        EXPECT_GT(dec.DecodeToFile_Mono(out.c_str()), 0);
        const Wav w = ReadWav(out);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.dataSize, expect.size() * 2);
        EXPECT_EQ(w.samples, expect) << f->path;
        // The same object decodes a second time, now to memory, and must give the same samples as
        // the file.
        EXPECT_EQ(BlockSamples(dec.DecodeToMemory()), expect) << f->path;
    }
}

// Seconds count from 1: first 3 and length 2 at 44100 Hz cover samples 88200 up to 176400. All
// cases run on one decoder, so a call must not depend on where the previous one stopped.
TEST_F(OggDecode, StretchStartsExactlyAtItsFirstSecond) {
    const auto mono = Mono(*stereo_);
    CAdec dec;
    ASSERT_TRUE(dec.Open(stereo_->path.c_str()));
    struct Case {
        int first, length;
    } cases[] = {{1, 2}, {3, 2}, {3, 1}, {6, 10} /* runs past the end */, {9, 1} /* starts past the end */};
    for (const auto& c : cases) {
        // Both ends are clamped to the decoded length. For first 9 they meet at the end of the 7.3
        // s source, so the expected result is empty, yet BlockSamples still demands a block that
        // is not null.
        const size_t from = std::min(mono.size(), static_cast<size_t>((c.first - 1) * stereo_->rate));
        const size_t to = std::min(mono.size(), from + static_cast<size_t>(c.length * stereo_->rate));
        const std::vector<int16_t> expect(mono.begin() + static_cast<long>(from), mono.begin() + static_cast<long>(to));
        EXPECT_EQ(BlockSamples(dec.DecodeToMemory_partly(c.first, c.length)), expect)
            << "first " << c.first << " length " << c.length;
    }
}

TEST_F(OggDecode, SixChannelStretchCountsSecondsOfTheSource) {
    const auto mono = Mono(*six_);
    CAdec dec;
    ASSERT_TRUE(dec.Open(six_->path.c_str()));
    const auto got = BlockSamples(dec.DecodeToMemory_partly(2, 1));
    // One second is 48000 mono samples, not 48000 times six. The size must be asserted first,
    // because std::equal reads that many samples from mono.
    ASSERT_EQ(got.size(), static_cast<size_t>(six_->rate));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), mono.begin() + six_->rate));
}

TEST_F(OggDecode, UnreadableInputsFailWithTheirMessages) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        bool exists;
        const char* message;
    };
    const auto ogg = adec_test::ReadFile(stereo_->path);
    std::vector<Case> cases = {
        {"text.ogg", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}, true, "ERROR: Failed to open input as vorbis\n"},
        {"empty.ogg", {}, true, "ERROR: Failed to open input as vorbis\n"},
        {"headers-cut.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 100), true,
         "ERROR: Failed to open input as vorbis\n"},
        {"missing.ogg", {}, false, "ERROR: Failed to open input file: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir_->File(c.name);
        if (c.exists) adec_test::WriteFile(path, c.bytes);
        CAdec dec;
        if (c.exists) {
            // Open accepts a file that exists whatever its content; the bad data is only reported
            // when decoding starts.
            ASSERT_TRUE(dec.Open(path.c_str()));
            TMetaData meta;
            dec.FillMetaData(&meta);
            EXPECT_EQ(meta.CodecType, ADEC_CODEC_OGG);
            EXPECT_EQ(meta.SampleRate, 0);
        } else {
            EXPECT_FALSE(dec.Open(path.c_str()));
            // an object whose file went away after Open
            adec_test::WriteText(path, "x");
            ASSERT_TRUE(dec.Open(path.c_str()));
            // On POSIX a descriptor kept since Open would still read the removed file, so the
            // expected message depends on the path being opened again for the decode.
            std::remove(path.c_str());
        }
        const std::string out = dir_->File(c.name + ".wav");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(dec.DecodeToFile(out.c_str()), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.name;
        EXPECT_EQ(adec_test::ReadFile(out).size(), 0u);  // an empty output file
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(dec.DecodeToFile_Mono(out.c_str()), 0);
        EXPECT_EQ(dec.DecodeToMemory(), nullptr);
        EXPECT_EQ(dec.DecodeToMemory_partly(1, 2), nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Each of the three failed calls writes the message exactly once.
        EXPECT_EQ(err, std::string(c.message) + c.message + c.message) << c.name;
    }
}

TEST_F(OggDecode, TruncatedStreamDecodesWhatIsThereAndHeaderMatchesData) {
    const auto ogg = adec_test::ReadFile(stereo_->path);
    const std::string cut = dir_->File("cut.ogg");
    adec_test::WriteFile(cut, std::vector<uint8_t>(ogg.begin(), ogg.begin() + static_cast<long>(ogg.size() / 2)));
    // oggdec decodes the same cut file, so both decoders have to agree on where the usable audio
    // ends.
    const auto reference = adec_test::OggdecPcm(cut);
    CAdec dec;
    ASSERT_TRUE(dec.Open(cut.c_str()));
    const std::string out = dir_->File("cut.wav");
    EXPECT_GT(dec.DecodeToFile(out.c_str()), 0);
    const Wav w = ReadWav(out);
    EXPECT_EQ(w.samples, reference);
    EXPECT_EQ(w.dataSize, reference.size() * 2);
}

TEST_F(OggDecode, OutputThatCannotBeCreatedIsAFailure) {
    CAdec dec;
    ASSERT_TRUE(dec.Open(stereo_->path.c_str()));
    EXPECT_EQ(dec.DecodeToFile(dir_->File("no/such/folder/out.wav").c_str()), 0);
}

TEST_F(OggDecode, LeavesNoDescriptorOpen) {
    const int before = adec_test::OpenFdCount();
    CAdec dec;
    ASSERT_TRUE(dec.Open(mono_->path.c_str()));
    FreeDataBlock(dec.DecodeToMemory());
    FreeDataBlock(dec.DecodeToMemory_partly(1, 1));
    dec.DecodeToFile(dir_->File("fd.wav").c_str());
    TMetaData meta;
    dec.FillMetaData(&meta);
    // Counted while dec is still alive, so a descriptor held by the object itself would be noticed
    // too.
    EXPECT_EQ(adec_test::OpenFdCount(), before);
}

}  // namespace
