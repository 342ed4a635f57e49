#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "adec.h"
#include "support/test_support.h"

namespace {

TMetaData FillFrom(const std::string& path) {
    TMetaData meta;
    std::memset(&meta, 0xAB, sizeof meta);  // everything must be overwritten
    CAdec dec;
    EXPECT_TRUE(dec.Open(path.c_str())) << path;
    dec.FillMetaData(&meta);
    return meta;
}

TEST(CAdec, ExtensionPicksTheBranch) {
    adec_test::TempDir dir;
    struct Case {
        const char* name;
        uint8_t codec;  // what FillMetaData reports for a file that is no audio
    } cases[] = {
        {"x.aac", ADEC_CODEC_AAC}, {"x.m4a", ADEC_CODEC_AAC}, {"x.MP4", ADEC_CODEC_AAC},
        {"x.Mp3", ADEC_CODEC_UNKNOWN}, {"xmp3", ADEC_CODEC_UNKNOWN},  // no dot needed
        {"x.ogg", ADEC_CODEC_OGG}, {"x.wav", ADEC_CODEC_OGG}, {"noextension", ADEC_CODEC_OGG},
        {"x.flac", ADEC_CODEC_FLAC}, {"x.FLaC", ADEC_CODEC_FLAC}, {"xflac", ADEC_CODEC_OGG},  // the dot is needed
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(c.name);
        adec_test::WriteText(path, "this is no audio file at all\n");
        ::testing::internal::CaptureStderr();
        TMetaData meta = FillFrom(path);
        ::testing::internal::GetCapturedStderr();
        if (c.codec == ADEC_CODEC_AAC) {
            // The AAC branch names the path and the format even when the file holds no audio.
            EXPECT_STREQ(meta.FilePath, path.c_str());
            EXPECT_STREQ(meta.FormatName, "AAC");
            std::memset(meta.FilePath, 0, sizeof meta.FilePath);
            std::memset(meta.FileName, 0, sizeof meta.FileName);
            std::memset(meta.FormatName, 0, sizeof meta.FormatName);
        }
        EXPECT_EQ(meta.CodecType, c.codec) << c.name;
        EXPECT_EQ(meta.SampleRate | meta.Bitrate | meta.Channels | meta.BitsPerSample, 0) << c.name;
        const TMetaData zero = [&] {
            TMetaData z;
            std::memset(&z, 0, sizeof z);
            z.CodecType = c.codec;
            return z;
        }();
        EXPECT_EQ(std::memcmp(&meta, &zero, sizeof meta), 0) << c.name;
    }
}

TEST(CAdec, ShortPathsGoToTheOggBranch) {
    adec_test::TempDir dir;
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    adec_test::WriteText("a", "x");
    adec_test::WriteText("ab", "x");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FillFrom("a").CodecType, ADEC_CODEC_OGG);
    EXPECT_EQ(FillFrom("ab").CodecType, ADEC_CODEC_OGG);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(::chdir(old), 0);
}

TEST(CAdec, OpenAndCopiesOwnTheirPaths) {
    const std::string sample = adec_test::SamplePath("tones.ogg");
    CAdec a;
    EXPECT_FALSE(a.Open("/no/such/file.ogg"));
    EXPECT_EQ(a.DecodeToMemory(), nullptr);  // no path: nothing happens
    ASSERT_TRUE(a.Open(sample.c_str()));
    CAdec* b = new CAdec(a);
    CAdec c;
    c = *b;
    c = c;  // self-assignment keeps the path
    delete b;
    TMetaData meta;
    c.FillMetaData(&meta);
    EXPECT_EQ(meta.SampleRate, 44100);
    a = CAdec();  // assigning an object without a path
    a.FillMetaData(&meta);
    EXPECT_EQ(meta.SampleRate, 0);
    EXPECT_FALSE(c.Open(adec_test::SamplePath("").c_str()));  // a folder is no file
    c.FillMetaData(&meta);
    EXPECT_EQ(meta.SampleRate, 0);
}

// A WAV file that cannot be written completely is a failed decode in every format, each with
// its own failure result; a written one is a success.
TEST(CAdec, FailedWavWritesFailInEveryFormat) {
    adec_test::TempDir dir;
    adec_test::SynthWav(dir.File("s.wav"), 2.0, 44100, 2);
    adec_test::EncodeOgg(dir.File("s.wav"), dir.File("s.ogg"));
    ASSERT_EQ(adec_test::Run("lame --quiet -b 128 " + dir.File("s.wav") + " " + dir.File("s.mp3")), 0);
    ASSERT_EQ(adec_test::Run("ffmpeg -v quiet -y -i " + dir.File("s.wav") + " -c:a aac " + dir.File("s.m4a")), 0);
    ASSERT_EQ(adec_test::Run("ffmpeg -v quiet -y -i " + dir.File("s.wav") + " -c:a aac -f adts " + dir.File("s.aac")), 0);
    struct Case {
        const char* file;
        int failed;
    } cases[] = {{"s.mp3", -1}, {"s.ogg", 0}, {"s.m4a", 0}, {"s.aac", 0}};
    for (const Case& c : cases) {
        CAdec dec;
        ASSERT_TRUE(dec.Open(dir.File(c.file).c_str()));
        for (const std::string& out : {std::string("/dev/full"), dir.File("no/such/folder/out.wav")}) {
            EXPECT_EQ(dec.DecodeToFile(out.c_str()), c.failed) << c.file << " " << out;
            EXPECT_EQ(dec.DecodeToFile_Mono(out.c_str()), c.failed) << c.file << " " << out;
        }
        const int written = dec.DecodeToFile(dir.File("out.wav").c_str());
        EXPECT_NE(written, c.failed) << c.file;
        EXPECT_EQ(written == 0, c.failed != 0) << c.file;  // MP3 gives 0 on success, the others a count
    }
}

}  // namespace
