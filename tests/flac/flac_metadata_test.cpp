// FLAC records against metaflac and mutagen, over files of several makers, rates, depths and
// channel counts; tags written by mutagen read back.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <cstring>

#include "flac_fixtures.h"

namespace {

using adec_flac_test::Case;
using adec_flac_test::Maker;
using adec_test::Quote;

struct Oracle {
    int64_t rate = 0, channels = 0, bits = 0, totalSamples = 0, bitrate = 0;  // mutagen (bitrate in bit/s)
};

class FlacMetadata : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir;
        std::string files;
        for (const Case& c : adec_flac_test::Cases()) {
            const std::string wav = dir_->File(std::string(c.name) + ".wav");
            adec_flac_test::SynthWav(wav, c.seconds, c.rate, c.channels, c.bits);
            adec_flac_test::Make(c, wav, dir_->File(c.name));
            wavSamples_[c.name] = std::stoll(adec_test::RunCapture("soxi -s " + Quote(wav)));
            files += " " + Quote(dir_->File(c.name));
        }
        // one mutagen run for all files: name rate channels bits total bitrate
        const std::string script =
            "import sys, os, mutagen\n"
            "for p in sys.argv[1:]:\n"
            "    i = mutagen.File(p).info\n"
            "    print(os.path.basename(p), i.sample_rate, i.channels, i.bits_per_sample, i.total_samples,"
            " getattr(i, 'bitrate', -1))\n";
        std::istringstream lines(adec_test::RunCapture(std::string(adec_test::kPython) + " -c " + Quote(script) + files));
        std::string name;
        Oracle o;
        while (lines >> name >> o.rate >> o.channels >> o.bits >> o.totalSamples >> o.bitrate) oracle_[name] = o;
    }
    static void TearDownTestSuite() { delete dir_; }

    // Where the audio starts, from metaflac's block list: "fLaC" and each block's header and body.
    static int64_t AudioStart(const std::string& path) {
        std::istringstream in(adec_test::RunCapture("metaflac --list " + Quote(path) + " | grep '^  length:'"));
        int64_t start = 4;
        std::string word;
        int64_t length = 0;
        while (in >> word >> length) start += 4 + length;
        return start;
    }

    static inline adec_test::TempDir* dir_ = nullptr;
    static inline std::map<std::string, Oracle> oracle_;
    static inline std::map<std::string, int64_t> wavSamples_;
};

TEST_F(FlacMetadata, FormatFieldsAgreeWithTheOracles) {
    for (const Case& c : adec_flac_test::Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_->File(c.name);
        ASSERT_TRUE(oracle_.count(c.name)) << "mutagen read nothing";
        const Oracle& o = oracle_[c.name];
        const TMetaData m = adec_flac_test::Fill(path);
        EXPECT_EQ(m.CodecType, ADEC_CODEC_FLAC);
        EXPECT_STREQ(m.FormatName, "FLAC");
        EXPECT_EQ(m.SampleRate, o.rate);
        EXPECT_EQ(m.Channels, o.channels);
        EXPECT_EQ(m.BitsPerSample, 16);  // the decoded PCM's depth
        EXPECT_EQ(m.BitrateMode, ADEC_BITRATE_VARIABLE);
        EXPECT_EQ(m.FileSize, static_cast<int32_t>(adec_test::ReadFile(path).size()));
        EXPECT_STREQ(m.FileName, c.name);
        EXPECT_EQ(m.QualityClass, 0);

        // a stream without a sample count is measured to the end of its last frame
        const int64_t samples = c.maker == Maker::Pipe ? wavSamples_[c.name] : o.totalSamples;
        if (c.maker == Maker::Pipe) {
            EXPECT_EQ(o.totalSamples, 0) << "the fixture should hold no sample count";
        }
        EXPECT_EQ(samples, wavSamples_[c.name]);
        EXPECT_EQ(m.Duration, samples / c.rate);

        if (c.maker != Maker::FlacOgg) {
            // mutagen's average over the bytes after the metadata; for the pipe file the same
            // figure from metaflac's block lengths and the known sample count
            const int64_t expected =
                c.maker == Maker::Pipe
                    ? static_cast<int64_t>((m.FileSize - AudioStart(path)) * 8.0 / (static_cast<double>(samples) / c.rate) / 1000)
                    : o.bitrate / 1000;
            EXPECT_EQ(m.Bitrate, expected);
            const std::string metaflac = adec_test::RunCapture("metaflac --show-sample-rate --show-channels " + Quote(path));
            EXPECT_EQ(metaflac, std::to_string(c.rate) + "\n" + std::to_string(c.channels) + "\n");
        } else {
            // the bytes from the first page with a granule position past 0 (the headers end before it)
            const std::string script =
                "import sys, struct\n"
                "d = open(sys.argv[1], 'rb').read(); p = 0\n"
                "while d[p:p+4] == b'OggS':\n"
                "    g = struct.unpack('<q', d[p+6:p+14])[0]\n"
                "    if g > 0: break\n"
                "    n = d[p+26]; p += 27 + n + sum(d[p+27:p+27+n])\n"
                "print(len(d) - p)\n";
            const double audio = std::stod(adec_test::RunCapture(std::string(adec_test::kPython) + " -c " + Quote(script) + " " + Quote(path)));
            EXPECT_EQ(m.Bitrate, static_cast<int32_t>(audio * 8 / (static_cast<double>(samples) / c.rate) / 1000));
        }

        TMetaDataExt ext;
        std::memset(&ext, 0xAB, sizeof ext);
        ext.StructSize = sizeof ext;
        TMetaData again;
        ASSERT_EQ(AdecReadMetaData(path.c_str(), &again, &ext, nullptr), ADEC_OK);
        EXPECT_EQ(std::memcmp(&again, &m, sizeof m), 0);
        EXPECT_EQ(ext.SourceBitsPerSample, o.bits);
        EXPECT_EQ(ext.SourceBitsPerSample, c.bits);
    }
}

TEST_F(FlacMetadata, TagsWrittenByMutagenReadBack) {
    for (const char* source : {"stereo44k.flac", "stereo44k.oga"}) {
        SCOPED_TRACE(source);
        const std::string path = dir_->File(std::string("tagged-") + source);
        adec_test::WriteFile(path, adec_test::ReadFile(dir_->File(source)));
        // keys in mixed case; year and track as full texts; more comments than the record holds
        const std::string script =
            "import sys, mutagen\n"
            "f = mutagen.File(sys.argv[1])\n"
            "f['title'] = 'T\\u00edtulo'\n"
            "f['Artist'] = 'Artist'\n"
            "f['ALBUM'] = 'Album'\n"
            "f['GENRE'] = 'Jazz'\n"
            "f['DATE'] = '2005-03-01'\n"
            "f['TRACKNUMBER'] = '7/12'\n"
            "f['COMPOSER'] = 'Composer'\n"
            "f['COMMENT'] = 'other'\n"
            "f.save()\n";
        ASSERT_EQ(adec_test::Run(std::string(adec_test::kPython) + " -c " + Quote(script) + " " + Quote(path)), 0);
        const TMetaData m = adec_flac_test::Fill(path);
        EXPECT_STREQ(m.Title, "T\xc3\xadtulo");
        EXPECT_STREQ(m.Artist, "Artist");
        EXPECT_STREQ(m.Album, "Album");
        EXPECT_STREQ(m.Genre, "Jazz");
        EXPECT_STREQ(m.Composer, "Composer");
        EXPECT_EQ(m.Year, 2005);
        EXPECT_EQ(m.Track, 7);
    }
}

// FLAC in Ogg under any name the Ogg fallback takes goes by its first packet; Vorbis stays.
TEST_F(FlacMetadata, OggFilesGoByTheirFirstPacket) {
    const auto oga = adec_test::ReadFile(dir_->File("stereo44k.oga"));
    for (const char* name : {"flac-in.ogg", "flac-in.OGA", "flac-in"}) {
        SCOPED_TRACE(name);
        const std::string path = dir_->File(name);
        adec_test::WriteFile(path, oga);
        const TMetaData m = adec_flac_test::Fill(path);
        EXPECT_EQ(m.CodecType, ADEC_CODEC_FLAC);
        EXPECT_EQ(m.SampleRate, 44100);
        CAdec dec;
        ASSERT_TRUE(dec.Open(path.c_str()));
        tDataBlock* block = dec.DecodeToMemory_partly(1, 1);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->Length, 2 * 44100);
        FreeDataBlock(block);
    }
    const std::string wav = dir_->File("vorbis.wav"), vorbis = dir_->File("vorbis.oga");
    adec_flac_test::SynthWav(wav, 1.0, 22050, 1, 16);
    adec_test::EncodeOgg(wav, vorbis, 1);
    EXPECT_EQ(adec_flac_test::Fill(vorbis).CodecType, ADEC_CODEC_OGG);
    EXPECT_EQ(adec_flac_test::Fill(vorbis).SampleRate, 22050);
}

}  // namespace
