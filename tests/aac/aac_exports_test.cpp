// The exports on AAC files: indexing the first 48 s, whole decodes, tag updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "aac_fixtures.h"
#include "adec.h"
#include "indexer/indexator.h"
#include "support/indexer_pairs.h"
#include "support/test_support.h"

namespace {

constexpr TIndexParams kTypical{45000, 3000, 100, 15000};

// Music-like sound for the indexer: two sweeping tones, noise and a slow tremolo, 50 s.
std::string IndexFixture(const std::string& ext) {
    // The sound lasts 50 s so that it runs past the 48 s that get indexed. The -R option makes
    // sox's noise the same on each run.
    const std::string wav = aac_test::Scratch("index.wav");
    const std::string out = aac_test::Scratch("index." + ext);
    std::string cmd = "sox -R -n -r 44100 -c 2 -b 16 " + adec_test::Quote(wav) +
                      " synth 50 sine 150-900 sine 1000-2500 pinknoise tremolo 0.37 60 gain -8 2>/dev/null";
    EXPECT_EQ(adec_test::Run(cmd), 0);
    // The m4a container follows from the output name, while the raw stream is asked for explicitly
    // as ADTS.
    cmd = "ffmpeg -v error -y -i " + adec_test::Quote(wav) + " -c:a aac -b:a 128k " + (ext == "aac" ? "-f adts " : "") +
          adec_test::Quote(out);
    EXPECT_EQ(adec_test::Run(cmd), 0);
    return out;
}

TMetaData Narrow(const std::string& path) {
    TMetaData m;
    std::memset(&m, 0, sizeof m);
    // Copies at most one byte less than the field holds; the cleared struct then supplies the
    // terminating zero.
    std::strncpy(m.FilePath, path.c_str(), sizeof m.FilePath - 1);
    return m;
}

TEST(AacExports, IndexingMatchesTheIndexerOnFaadsDecode) {
    for (const char* ext : {"m4a", "aac"}) {
        SCOPED_TRACE(ext);
        const std::string path = IndexFixture(ext);
        TMetaData meta = Narrow(path);
        // The export fills these with buffers that the caller owns, which is why the test hands
        // each one back through FreeBuffer at the end.
        TFrameValues values{0, nullptr, nullptr};
        TCodeList envelope{0, nullptr}, feature{0, nullptr};
        ASSERT_EQ(ProcessFileA(&meta, &values, &envelope, &feature, &kTypical), 0);
        EXPECT_EQ(meta.CodecType, ADEC_CODEC_AAC);
        EXPECT_NE(meta.QualityClass, 0);

        // The same analysis on faad's decode of the first 48 s, down-mixed to one channel.
        const aac_test::Wav faad = aac_test::FaadDecode(path);
        // 48 s of two channels at 44.1 kHz are 4233600 values, and the loop below reads exactly
        // that many.
        ASSERT_GE(faad.samples.size(), 2u * 48 * 44100);
        std::vector<uint8_t> mono;
        for (size_t i = 0; i < 2u * 48 * 44100; i += 2) {
            // The same mean, rounded down, that the decode tests require of the one-channel
            // result, then stored low byte first as 16-bit PCM.
            const auto s = static_cast<int16_t>((faad.samples[i] + faad.samples[i + 1]) >> 1);
            mono.push_back(static_cast<uint8_t>(s & 0xFF));
            mono.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
        TPcmFormat format{1, 1, 44100, 88200, 2, 16, 0};
        adec::indexer::TVesk_Indexator idx;
        ASSERT_EQ(idx.Process(mono.data(), static_cast<int>(mono.size()), &format), 0);
        // The two analyzers may give different numbers of frames, so the shared count is that of
        // the shorter one.
        const int frames = std::min(idx.Analyzer(1).FrameCount(), idx.Analyzer(2).FrameCount());
        EXPECT_EQ(values.Count, frames);
        EXPECT_EQ(std::vector<int32_t>(feature.Items, feature.Items + feature.Count), adec_test::IndexerPairs(idx, 1));
        EXPECT_EQ(std::vector<int32_t>(envelope.Items, envelope.Items + envelope.Count), adec_test::IndexerPairs(idx, 2));
        std::vector<bool> offsets(30, false);
        // The items come in pairs, and the loop takes the second of each. Taken modulo 30, these
        // must reach all 30 remainders, so a result stuck on a few of them fails.
        for (int32_t i = 1; i < feature.Count; i += 2) offsets[static_cast<size_t>(feature.Items[i] % 30)] = true;
        EXPECT_EQ(std::count(offsets.begin(), offsets.end(), true), 30);
        FreeBuffer(values.Band1Values);
        FreeBuffer(values.Band2Values);
        FreeBuffer(envelope.Items);
        FreeBuffer(feature.Items);
    }
}

TEST(AacExports, ProcessFileAndUpdateFile) {
    for (const char* name : {"stereo48.m4a", "mono44.aac"}) {
        SCOPED_TRACE(name);
        const std::string path = aac_test::Scratch(name);
        // Works on a copy, because UpdateFile changes the file and other tests share the cached
        // fixture.
        adec_test::WriteFile(path, adec_test::ReadFile(aac_test::Fixture(name)));
        TMetaData meta = Narrow(path);
        tDataBlock block{0, nullptr};
        ASSERT_EQ(ProcessFile(&meta, &block), 0);
        const aac_test::Wav faad = aac_test::FaadDecode(path);
        // Length is in bytes: N reference values over two channels are N / 2 samples of one
        // channel, which take N bytes again.
        EXPECT_EQ(static_cast<size_t>(block.Length), faad.samples.size());  // one channel of two
        FreeBuffer(block.Data);

        TMetaDataW wide;
        std::memset(&wide, 0, sizeof wide);
        // Widening byte by byte is right only for ASCII paths, as the scratch files are expected
        // to have.
        for (size_t i = 0; i < path.size(); ++i) wide.FilePath[i] = static_cast<char16_t>(path[i]);
        const std::u16string title = u"Wïde ☃";
        // Copies the characters without a terminator; the memset above has already put zeros
        // behind them.
        std::memcpy(wide.Title, title.data(), title.size() * 2);
        wide.Year = 1987;
        wide.Track = 9;
        ASSERT_EQ(UpdateFile(&wide), 0);
        TMetaData back = Narrow(path);
        // The tags are read back through a newly opened decoder, so the values must have come from
        // the file and not from the struct passed to UpdateFile.
        CAdec dec;
        ASSERT_TRUE(dec.Open(path.c_str()));
        dec.FillMetaData(&back);
        EXPECT_STREQ(back.Title, "Wïde ☃");
        EXPECT_EQ(back.Year, 1987);
        EXPECT_EQ(back.Track, 9);
    }
}

}  // namespace
