// MP3 decodes through CAdec, checked sample for sample against mpg123 on the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "adec.h"
#include "mp3/mp3_stream.h"
#include "mp3_fixtures.h"
#include "util/data_block.h"

namespace {

using adec::mp3::TMp3Stream;
using adec_test::ReadFile;
using adec_test::TempDir;
using adec_test::WriteFile;
using namespace mp3_test;

struct Wav {
    int channels = 0, rate = 0;
    std::vector<int16_t> pcm;
};

Wav ReadWav(const std::string& path) {
    const std::vector<uint8_t> f = ReadFile(path);
    Wav w;
    if (f.size() < 44) return w;
    w.channels = f[22] | (f[23] << 8);
    w.rate = static_cast<int>(f[24] | (f[25] << 8) | (f[26] << 16) | (uint32_t{f[27]} << 24));
    w.pcm = Samples(f.data() + 44, f.size() - 44);
    return w;
}

// A memory decode's samples; the block is released.
std::vector<int16_t> TakeBlock(tDataBlock* block) {
    std::vector<int16_t> pcm;
    if (block == nullptr) return pcm;
    if (block->Data != nullptr) pcm = Samples(block->Data, static_cast<size_t>(block->Length));
    adec::util::ReleaseDataBlock(block);
    return pcm;
}

std::vector<int16_t> Head(const std::vector<int16_t>& v, size_t n) {
    return std::vector<int16_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

std::vector<int16_t> OneChannel(const std::vector<int16_t>& pcm, int channels) {
    return channels == 2 ? Downmix(pcm) : pcm;
}

struct DecodeCase {
    const char* name;
    int rate, channels;
    const char* lame;
};

TEST(Mp3Decode, AllFourDecodesMatchMpg123) {
    const DecodeCase cases[] = {
        {"cbr128", 44100, 2, "-b 128"},
        {"vbr_xing", 44100, 2, "-V 4"},
        {"mono22", 22050, 1, "-b 32 -m m"},
        {"mpeg25_8k", 8000, 1, "-b 8 -m m"},
        {"mpeg25_11k", 11025, 2, "-b 32 --resample 11.025"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = dir.File(std::string(c.name) + ".mp3");
        Synth(dir.File("in.wav"), 5.2, c.rate, c.channels);
        Lame(dir.File("in.wav"), mp3, c.lame);
        const std::vector<int16_t> oracle = Mpg123Pcm(mp3);
        ASSERT_GT(oracle.size(), static_cast<size_t>(4 * c.rate * c.channels));
        const std::vector<int16_t> mono = OneChannel(oracle, c.channels);

        CAdec dec;
        ASSERT_TRUE(dec.Open(mp3.c_str()));
        ASSERT_EQ(dec.DecodeToFile(dir.File("out.wav").c_str()), 0);
        const Wav wav = ReadWav(dir.File("out.wav"));
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.rate, c.rate);
        EXPECT_TRUE(wav.pcm == oracle) << wav.pcm.size() << " vs " << oracle.size();

        ASSERT_EQ(dec.DecodeToFile_Mono(dir.File("mono.wav").c_str()), 0);
        const Wav monoWav = ReadWav(dir.File("mono.wav"));
        EXPECT_EQ(monoWav.channels, 1);
        EXPECT_EQ(monoWav.rate, c.rate);
        EXPECT_TRUE(monoWav.pcm == mono);

        EXPECT_TRUE(TakeBlock(dec.DecodeToMemory()) == mono);
        const std::vector<int16_t> stretch = TakeBlock(dec.DecodeToMemory_partly(1, 3));
        EXPECT_EQ(stretch.size(), static_cast<size_t>(3 * c.rate));
        EXPECT_TRUE(stretch == Head(mono, 3 * c.rate));
    }
}

// A stretch keeps its computed size: past the end of the audio it is silence.
TEST(Mp3Decode, StretchPastTheEndEndsWithTheStream) {
    TempDir dir;
    Synth(dir.File("in.wav"), 3, 44100, 2);
    Lame(dir.File("in.wav"), dir.File("a.mp3"), "-b 128");
    const std::vector<int16_t> mono = Downmix(Mpg123Pcm(dir.File("a.mp3")));
    CAdec dec;
    ASSERT_TRUE(dec.Open(dir.File("a.mp3").c_str()));
    // However long the stretch, no silence is added behind the stream (its byte size once overflowed).
    for (const int seconds : {10, 48000, 0x7FFFFFFF}) {
        EXPECT_TRUE(TakeBlock(dec.DecodeToMemory_partly(1, seconds)) == mono) << seconds;
    }
    // A stretch inside the stream keeps its size.
    EXPECT_EQ(TakeBlock(dec.DecodeToMemory_partly(1, 2)).size(), 2u * 44100);
    // One starting after the end has nothing.
    EXPECT_TRUE(TakeBlock(dec.DecodeToMemory_partly(5, 2)).empty());
    // Length 0 means the whole stream, like -1.
    EXPECT_TRUE(TakeBlock(dec.DecodeToMemory_partly(1, 0)) == mono);
}

// Where SeekToSecond(t) puts the read position, worked out as the stream reader must.
int64_t SeekPosition(const TMp3Stream& s, int t) {
    const int d = s.Duration();
    const int64_t first = s.FirstFrameOffset();
    if (s.IsVbr() && (s.Xing().flags & adec::mp3::kXingToc) != 0) {
        const float p = std::clamp(static_cast<float>(t) * 100.0f / static_cast<float>(d), 0.0f, 100.0f);
        const int i = std::min(static_cast<int>(p), 99);
        const float a = s.Xing().toc[i], b = i < 99 ? s.Xing().toc[i + 1] : 256.0f;
        const float x = a + (p - static_cast<float>(i)) * (b - a);
        return first + static_cast<int64_t>(x / 256.0f * static_cast<float>(s.AudioEnd() - first));
    }
    const float avg = static_cast<float>(s.AverageFrameLength());
    if (t * 10 / d >= 5) {
        const float f = static_cast<float>(t * s.SampleRate() / s.SamplesPerFrame());
        return first + static_cast<int64_t>(f * avg);
    }
    const float g = static_cast<float>((d - t) * s.SampleRate() / s.SamplesPerFrame());
    return static_cast<int64_t>(static_cast<float>(s.AudioEnd()) - g * avg - avg);
}

// DecodeToMemory_partly(F, L) starts at the first frame at or after SeekToSecond(F - 1).
TEST(Mp3Decode, StretchStartsAtTheFrameFoundFromTheSeekEstimate) {
    struct Case {
        const char* lame;
        int first, length;
    };
    const Case cases[] = {
        {"-b 128", 5, 10},  // first half: placed from the end of the audio
        {"-b 128", 14, 4},  // second half: placed from the start
        {"-V 4", 5, 10},    // Xing table of contents
    };
    TempDir dir;
    Synth(dir.File("in.wav"), 20, 44100, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lame) + " from " + std::to_string(c.first));
        const std::string mp3 = dir.File("a.mp3");
        Lame(dir.File("in.wav"), mp3, c.lame);
        const std::vector<uint8_t> file = ReadFile(mp3);
        TMp3Stream s;
        ASSERT_TRUE(s.BindDecoder());
        ASSERT_EQ(s.OpenStream(mp3.c_str()), adec::mp3::kOk);
        const int64_t estimate = SeekPosition(s, c.first - 1);
        s.SeekToSecond(c.first - 1);
        EXPECT_EQ(s.Position(), estimate);

        const std::vector<Frame> chain = FrameChain(file);
        auto at = std::find_if(chain.begin(), chain.end(), [&](const Frame& f) { return f.offset >= estimate; });
        ASSERT_NE(at, chain.end());
        const std::string cut = dir.File("cut.mp3");
        WriteFile(cut, std::vector<uint8_t>(file.begin() + at->offset, file.end()));
        const std::vector<int16_t> expected = Head(Downmix(Mpg123Pcm(cut)), size_t(c.length) * 44100);
        ASSERT_EQ(expected.size(), size_t(c.length) * 44100);

        CAdec dec;
        ASSERT_TRUE(dec.Open(mp3.c_str()));
        EXPECT_TRUE(TakeBlock(dec.DecodeToMemory_partly(c.first, c.length)) == expected);
    }
}

// A VBR file without a Xing header whose first frames are loud or digital silence: its size
// comes from all its frames, not from the first one (which once made it far too low or too
// high), and the whole-file decodes hold exactly what was decoded.
TEST(Mp3Decode, WholeDecodeOfVariableRateWithoutHeader) {
    TempDir dir;
    const std::string noise = dir.File("noise.wav"), quiet = dir.File("quiet.wav");
    // No dither, so the silence is digital silence and gets the smallest frames.
    ASSERT_EQ(adec_test::Run("sox -D -n -r 44100 -c 2 -b 16 " + Quote(noise) + " synth 1 whitenoise vol 0.5"), 0);
    ASSERT_EQ(adec_test::Run("sox -D -n -r 44100 -c 2 -b 16 " + Quote(quiet) + " trim 0 4"), 0);
    struct Case {
        const char* name;
        bool loudFirst;
    };
    for (const Case& c : {Case{"low estimate", true}, Case{"high estimate", false}}) {
        SCOPED_TRACE(c.name);
        const std::string wav = dir.File("mix.wav"), mp3 = dir.File("mix.mp3");
        const std::string parts = c.loudFirst ? Quote(noise) + " " + Quote(quiet) : Quote(quiet) + " " + Quote(noise);
        ASSERT_EQ(adec_test::Run("sox -D " + parts + " " + Quote(wav)), 0);
        Lame(wav, mp3, "-V 0 -t");
        const std::vector<int16_t> oracle = Mpg123Pcm(mp3);

        TMp3Stream s;
        ASSERT_TRUE(s.BindDecoder());
        ASSERT_EQ(s.OpenStream(mp3.c_str()), adec::mp3::kOk);
        ASSERT_FALSE(s.IsVbr());
        EXPECT_TRUE(s.DurationEstimated());
        const size_t estimate = size_t(s.FrameCount()) * 1152 * 2;
        EXPECT_NEAR(static_cast<double>(estimate), static_cast<double>(oracle.size()), oracle.size() * 0.02);

        CAdec dec;
        ASSERT_TRUE(dec.Open(mp3.c_str()));
        ASSERT_EQ(dec.DecodeToFile(dir.File("out.wav").c_str()), 0);
        EXPECT_TRUE(ReadWav(dir.File("out.wav")).pcm == oracle);
        EXPECT_TRUE(TakeBlock(dec.DecodeToMemory()) == Downmix(oracle));
    }
}

// A truncated last frame is left out; damage in the middle is skipped by resyncing.
TEST(Mp3Decode, TruncatedAndDamagedFiles) {
    TempDir dir;
    Synth(dir.File("in.wav"), 4, 44100, 2);
    Lame(dir.File("in.wav"), dir.File("a.mp3"), "-b 128");
    const std::vector<uint8_t> file = ReadFile(dir.File("a.mp3"));
    const std::vector<int16_t> oracle = Mpg123Pcm(dir.File("a.mp3"));
    const std::vector<Frame> chain = FrameChain(file);
    ASSERT_GT(chain.size(), 100u);

    std::vector<uint8_t> truncated(file.begin(), file.begin() + chain.back().offset + 100);
    WriteFile(dir.File("t.mp3"), truncated);
    CAdec dec;
    ASSERT_TRUE(dec.Open(dir.File("t.mp3").c_str()));
    ASSERT_EQ(dec.DecodeToFile(dir.File("t.wav").c_str()), 0);
    EXPECT_TRUE(ReadWav(dir.File("t.wav")).pcm == Head(oracle, oracle.size() - 1152 * 2));

    std::vector<uint8_t> damaged = file;
    std::fill(damaged.begin() + chain[50].offset + 10, damaged.begin() + chain[60].offset + 7, 0x55);
    WriteFile(dir.File("d.mp3"), damaged);
    ASSERT_TRUE(dec.Open(dir.File("d.mp3").c_str()));
    ASSERT_EQ(dec.DecodeToFile(dir.File("d.wav").c_str()), 0);
    const std::vector<int16_t> pcm = ReadWav(dir.File("d.wav")).pcm;
    EXPECT_TRUE(Head(pcm, 45 * 1152 * 2) == Head(oracle, 45 * 1152 * 2)) << "before the damage";
    EXPECT_GT(pcm.size(), oracle.size() - 12 * 1152 * 2) << "the frames after the damage are found";
    EXPECT_LT(pcm.size(), oracle.size());
}

TEST(Mp3Decode, ProcessFileExportOnMp3) {
    TempDir dir;
    Synth(dir.File("in.wav"), 3, 22050, 1);
    Lame(dir.File("in.wav"), dir.File("a.mp3"), "-b 32 -m m");
    TMetaData meta{};
    std::strcpy(meta.FilePath, dir.File("a.mp3").c_str());
    tDataBlock block{};
    ASSERT_EQ(ProcessFile(&meta, &block), 0);
    EXPECT_EQ(meta.CodecType, ADEC_CODEC_MPEG2);
    EXPECT_TRUE(Samples(block.Data, static_cast<size_t>(block.Length)) == Mpg123Pcm(dir.File("a.mp3")));
    FreeBuffer(block.Data);
}

}  // namespace

namespace {

// Without a Xing or Info frame every frame is audio, and the whole-file decodes hold the
// PCM of every one of them (the size estimate leaves one frame out).
TEST(Mp3Decode, EveryFrameIsDecoded) {
    TempDir dir;
    Synth(dir.File("in.wav"), 3, 44100, 2);
    Lame(dir.File("in.wav"), dir.File("a.mp3"), "-b 128 -t");
    const size_t frames = FrameChain(ReadFile(dir.File("a.mp3"))).size();
    const std::vector<int16_t> oracle = Mpg123Pcm(dir.File("a.mp3"));
    ASSERT_EQ(oracle.size(), frames * 1152 * 2);
    CAdec dec;
    ASSERT_TRUE(dec.Open(dir.File("a.mp3").c_str()));
    ASSERT_EQ(dec.DecodeToFile(dir.File("out.wav").c_str()), 0);
    EXPECT_TRUE(ReadWav(dir.File("out.wav")).pcm == oracle);
    EXPECT_EQ(TakeBlock(dec.DecodeToMemory()).size(), frames * 1152);
}

// MPEG-1 Layer II in a file named .mp3 decodes through the same module.
TEST(Mp3Decode, LayerTwoStream) {
    TempDir dir;
    Synth(dir.File("in.wav"), 3, 48000, 2);
    ASSERT_EQ(adec_test::Run("ffmpeg -v error -y -i " + Quote(dir.File("in.wav")) + " -c:a mp2 -b:a 192k -f mp2 " +
                             Quote(dir.File("l2.mp3"))),
              0);
    TMetaData meta;
    CAdec dec;
    ASSERT_TRUE(dec.Open(dir.File("l2.mp3").c_str()));
    dec.FillMetaData(&meta);
    EXPECT_EQ(meta.CodecType, ADEC_CODEC_MPEG1);
    EXPECT_EQ(meta.Bitrate, 192);
    EXPECT_EQ(meta.SampleRate, 48000);
    EXPECT_TRUE(TakeBlock(dec.DecodeToMemory()) == Downmix(Mpg123Pcm(dir.File("l2.mp3"))));
}

}  // namespace

namespace {

// Separate calls on separate threads share only the module's entry points.
TEST(Mp3Decode, ThreadsDecodeSideBySide) {
    TempDir dir;
    Synth(dir.File("a.wav"), 3, 44100, 2);
    Synth(dir.File("b.wav"), 3, 22050, 1);
    Lame(dir.File("a.wav"), dir.File("a.mp3"), "-V 3");
    Lame(dir.File("b.wav"), dir.File("b.mp3"), "-b 32 -m m");
    const std::vector<int16_t> expectA = Downmix(Mpg123Pcm(dir.File("a.mp3")));
    const std::vector<int16_t> expectB = Mpg123Pcm(dir.File("b.mp3"));
    std::atomic<int> matches{0};
    auto work = [&](const std::string& path, const std::vector<int16_t>& expected) {
        for (int i = 0; i < 4; ++i) {
            CAdec dec;
            if (dec.Open(path.c_str()) && TakeBlock(dec.DecodeToMemory()) == expected) ++matches;
        }
    };
    std::thread a(work, dir.File("a.mp3"), std::cref(expectA));
    std::thread b(work, dir.File("b.mp3"), std::cref(expectB));
    a.join();
    b.join();
    EXPECT_EQ(matches.load(), 8);
}

}  // namespace
