// Decodes of the AAC branch compared with faad and ffmpeg, and its result conventions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "aac/aac_branch.h"
#include "aac_fixtures.h"
#include "support/test_support.h"
#include "util/data_block.h"

namespace {

using aac_test::Fixture;
using aac_test::Scratch;

// Length counts bytes, so the result has half as many 16-bit samples.
std::vector<int16_t> BlockSamples(const tDataBlock* block) {
    return adec_test::ToSamples(block->Data, static_cast<size_t>(block->Length));
}

// faad's reference decodes of streams above 24 kHz: ours must equal them sample for sample.
class FaadEqual : public testing::TestWithParam<const char*> {};

// The return value of DecodeToFile is checked as the full size of the file written: header bytes
// plus two for each sample value, counted over all channels.
TEST_P(FaadEqual, DecodeToFileMatchesFaad) {
    const std::string& in = Fixture(GetParam());
    const std::string out = Scratch("out.wav");
    const int r = adec::aac::DecodeToFile(in.c_str(), out.c_str());
    const aac_test::Wav ours = aac_test::ReadWav(out);
    const aac_test::Wav faad = aac_test::FaadDecode(in);
    // Without this check, a failed reference decode and a failed decode of ours could compare
    // equal as two empty results.
    ASSERT_FALSE(faad.samples.empty());
    EXPECT_EQ(ours.channels, faad.channels);
    EXPECT_EQ(ours.rate, faad.rate);
    EXPECT_EQ(ours.samples, faad.samples);
    // Six channels need the extensible format header, whose format chunk is 24 bytes longer than
    // the plain one: 44 + 24 = 68.
    EXPECT_EQ(ours.headerBytes, faad.channels == 6 ? 68u : 44u);
    EXPECT_EQ(static_cast<size_t>(r), ours.headerBytes + 2 * ours.samples.size());
    EXPECT_EQ(adec_test::ReadFile(out).size(), static_cast<size_t>(r));
}

INSTANTIATE_TEST_SUITE_P(Streams, FaadEqual,
                         testing::Values("stereo48.aac", "stereo48.m4a", "mono44.aac", "mono44.m4a", "surround48.aac",
                                         "surround48.m4a"),
                         [](const auto& info) {
                             std::string n = info.param;
                             // Test names may hold only letters, digits and underscores, so
                             // "stereo48.aac" becomes "stereo48_aac".
                             for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

// At 24 kHz and below the decode keeps the stream's rate; faad doubles it, so ffmpeg is the reference.
TEST(AacDecode, LowRateStreamsKeepTheirRateAndMatchFfmpeg) {
    for (const char* name : {"stereo22.aac", "stereo22.m4a", "stereo24.m4a"}) {
        SCOPED_TRACE(name);
        const std::string& in = Fixture(name);
        const std::string out = Scratch("low.wav");
        adec::aac::DecodeToFile(in.c_str(), out.c_str());
        const aac_test::Wav ours = aac_test::ReadWav(out);
        EXPECT_EQ(ours.rate, std::string(name).find("22") != std::string::npos ? 22050 : 24000);
        const std::vector<int16_t> ff = aac_test::FfmpegPcm(in);
        // libfaad leaves out the first frame's output, which ffmpeg keeps for the raw stream.
        const size_t lead = ff.size() > ours.samples.size() ? ff.size() - ours.samples.size() : 0;
        // One AAC frame is 1024 samples per channel, so a stereo stream can be ahead by at most 2
        // * 1024 = 2048 interleaved values.
        ASSERT_LE(lead, 2048u);
        // At least two seconds of two channels must have come out: for 22050 Hz that is more than
        // 88200 values of the roughly three seconds encoded.
        ASSERT_GT(ours.samples.size(), static_cast<size_t>(ours.rate) * 2 * 2);
        // Two different decoders: the same audio within a small error (signal-to-error above 40 dB).
        size_t compared = 0;
        double signal = 0, error = 0;
        for (size_t i = 0; i + lead < ff.size() && i < ours.samples.size(); ++i, ++compared) {
            const double d = ours.samples[i] - ff[i + lead];
            signal += static_cast<double>(ours.samples[i]) * ours.samples[i];
            error += d * d;
        }
        // Guards the ratio below against resting on a short overlap: at most the last 4096 values
        // may go without a partner.
        EXPECT_GT(compared, ours.samples.size() - 4096);
        // 40 dB means the signal's energy is 10000 times that of the error. The floor of 1.0 keeps
        // the division defined when both decodes are identical.
        EXPECT_GT(10 * std::log10(signal / std::max(error, 1.0)), 40.0);
    }
}

TEST(AacDecode, MonoResultsAreOneChannel) {
    const std::string& in = Fixture("stereo48.aac");
    const aac_test::Wav faad = aac_test::FaadDecode(in);
    tDataBlock* block = adec::aac::DecodeToMemory(in.c_str());
    ASSERT_NE(block, nullptr);
    const std::vector<int16_t> mono = BlockSamples(block);
    ASSERT_EQ(mono.size() * 2, faad.samples.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        // The shift rounds the mean down, also for negative sums: -3 >> 1 gives -2, where a
        // division by 2 would give -1.
        ASSERT_EQ(mono[i], (faad.samples[2 * i] + faad.samples[2 * i + 1]) >> 1) << i;
    }
    adec::util::ReleaseDataBlock(block);

    const std::string out = Scratch("mono.wav");
    const int r = adec::aac::DecodeToFile_Mono(in.c_str(), out.c_str());
    const aac_test::Wav wav = aac_test::ReadWav(out);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.samples, mono);
    EXPECT_EQ(static_cast<size_t>(r), 44 + 2 * faad.samples.size());  // counted before the down-mix
    const std::vector<uint8_t> bytes = adec_test::ReadFile(out);
    EXPECT_EQ(bytes[32], 2);  // block align of one channel
    EXPECT_EQ(bytes.size(), 44 + 2 * mono.size());
}

TEST(AacDecode, MonoSourceGivesItsOwnSamples) {
    const std::string& in = Fixture("mono44.m4a");
    const aac_test::Wav faad = aac_test::FaadDecode(in);  // one channel presented as two equal ones
    tDataBlock* block = adec::aac::DecodeToMemory(in.c_str());
    ASSERT_NE(block, nullptr);
    const std::vector<int16_t> mono = BlockSamples(block);
    ASSERT_EQ(mono.size() * 2, faad.samples.size());
    // Both channels of the reference are equal, so its even entries are the whole signal.
    // Down-mixing must not change it: (x + x) >> 1 is x again.
    for (size_t i = 0; i < mono.size(); ++i) ASSERT_EQ(mono[i], faad.samples[2 * i]) << i;
    adec::util::ReleaseDataBlock(block);
}

TEST(AacDecode, SurroundMonoIsTheMeanOfAllButLfe) {
    const std::string& in = Fixture("surround48.m4a");
    const aac_test::Wav faad = aac_test::FaadDecode(in);  // L R C LFE Ls Rs
    ASSERT_EQ(faad.channels, 6);
    tDataBlock* block = adec::aac::DecodeToMemory(in.c_str());
    ASSERT_NE(block, nullptr);
    const std::vector<int16_t> mono = BlockSamples(block);
    ASSERT_EQ(mono.size() * 6, faad.samples.size());
    // A sparse sample is enough to check the formula; the length check above already covers the
    // whole stream.
    for (size_t i = 0; i < mono.size(); i += 97) {
        const int16_t* f = &faad.samples[6 * i];
        // Index 3, the low-frequency channel, is left out, so the sum has five terms and is
        // divided by 5.
        const int sum = f[0] + f[1] + f[2] + f[4] + f[5];
        // Rounds down for both signs, which plain integer division would not do below zero: a sum
        // of 7 gives 1, -5 gives -1, and -7 gives -((7 + 4) / 5) = -2.
        ASSERT_EQ(mono[i], static_cast<int16_t>(sum >= 0 ? sum / 5 : -((-sum + 4) / 5))) << i;
    }
    adec::util::ReleaseDataBlock(block);

    const std::string out = Scratch("surround_mono.wav");
    adec::aac::DecodeToFile_Mono(in.c_str(), out.c_str());
    const std::vector<uint8_t> bytes = adec_test::ReadFile(out);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes[20], 1);  // plain PCM header: one channel, no speaker mask
    EXPECT_EQ(bytes[22], 1);
    EXPECT_EQ(bytes.size(), 44 + 2 * mono.size());
}

// A stretch holds exactly L seconds of the one-channel decode from second F - 1 on.
TEST(AacDecode, StretchHoldsExactlyTheAskedSeconds) {
    for (const char* name : {"long48.m4a", "long48.aac"}) {
        SCOPED_TRACE(name);
        const std::string& in = Fixture(name);
        tDataBlock* whole = adec::aac::DecodeToMemory(in.c_str());
        ASSERT_NE(whole, nullptr);
        const std::vector<int16_t> all = BlockSamples(whole);
        adec::util::ReleaseDataBlock(whole);
        struct Case {
            int first, length;
        };
        // Covers a start at the beginning, one in the middle and one further in; all three end
        // well inside the 50 s fixture.
        for (Case c : {Case{1, 5}, Case{3, 2}, Case{10, 1}}) {
            SCOPED_TRACE(c.first);
            tDataBlock* part = adec::aac::DecodeToMemory_partly(in.c_str(), c.first, c.length);
            ASSERT_NE(part, nullptr);
            // One channel of 16-bit samples at 48 kHz takes 96000 bytes a second, so two seconds
            // must be exactly 192000 bytes.
            ASSERT_EQ(part->Length, 48000 * 2 * c.length);
            const std::vector<int16_t> got = BlockSamples(part);
            // Seconds are counted from 1, so a first second of 3 starts at sample 96000.
            const size_t from = static_cast<size_t>(48000) * (c.first - 1);
            const std::vector<int16_t> expect(all.begin() + from, all.begin() + from + got.size());
            if (c.first == 1 || std::string(name).ends_with(".aac")) {
                EXPECT_EQ(got, expect);
            } else {
                // A later start in an MP4 file decodes from the frame before it with a fresh
                // decoder: the same audio up to rounding.
                size_t apart = 0;
                // Counts the samples that differ by more than 2 steps. Fewer than one in a
                // thousand may do so, which for two seconds means fewer than 96 of 96000.
                for (size_t i = 0; i < got.size(); ++i) apart += std::abs(got[i] - expect[i]) > 2;
                EXPECT_LT(apart, got.size() / 1000);
            }
            adec::util::ReleaseDataBlock(part);
        }
    }
}

TEST(AacDecode, StretchPastTheEndEndsWithTheStream) {
    const std::string& in = Fixture("stereo48.aac");  // 4 s
    tDataBlock* whole = adec::aac::DecodeToMemory(in.c_str());
    ASSERT_NE(whole, nullptr);
    const std::vector<int16_t> all = BlockSamples(whole);
    adec::util::ReleaseDataBlock(whole);
    // Makes sure that something remains from the third second on, so that the comparison below has
    // more than a second of audio to work with.
    ASSERT_GT(all.size(), 48000u * 3);
    // The longer requests also exercise the size arithmetic: 48000 seconds are 48000 * 96000 =
    // 4608000000 bytes, more than 32 bits can hold.
    for (const int seconds : {5, 48000, 0x7FFFFFFF}) {  // no silence is added, however long the stretch
        tDataBlock* part = adec::aac::DecodeToMemory_partly(in.c_str(), 3, seconds);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(BlockSamples(part), std::vector<int16_t>(all.begin() + 48000 * 2, all.end())) << seconds;
        adec::util::ReleaseDataBlock(part);
    }
}

TEST(AacDecode, LeadingId3v2TagAndTrailingId3v1TagAreSkipped) {
    const std::string& in = Fixture("stereo48.aac");
    std::vector<uint8_t> bytes = adec_test::ReadFile(in);
    // A version 3 tag header of 10 bytes that announces a 20-byte body. The zeros added next are
    // that body, so the first audio frame starts at byte 30.
    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.insert(tagged.end(), 20, 0);
    tagged.insert(tagged.end(), bytes.begin(), bytes.end());
    std::vector<uint8_t> v1(128, 0);
    // An ID3v1 tag is the last 128 bytes of a file and is known by these three letters.
    std::memcpy(v1.data(), "TAG", 3);
    tagged.insert(tagged.end(), v1.begin(), v1.end());
    const std::string path = Scratch("tagged.aac");
    adec_test::WriteFile(path, tagged);
    const std::string plain = Scratch("plain.wav"), withTags = Scratch("tags.wav");
    adec::aac::DecodeToFile(in.c_str(), plain.c_str());
    const std::string err = aac_test::CaptureStderr([&] { adec::aac::DecodeToFile(path.c_str(), withTags.c_str()); });
    // The tag bytes must not be reported as broken frames either, so nothing may appear on
    // standard error.
    EXPECT_EQ(err, "");
    EXPECT_EQ(adec_test::ReadFile(withTags), adec_test::ReadFile(plain));
}

// ffmpeg's layout ftyp, free, mdat, moov rewritten with a 64-bit mdat header (in the free
// box's place, so no sample moves) and a moov of size 0 (to the end of the file).
TEST(AacDecode, LargeAndOpenEndedBoxSizes) {
    const std::string& in = Fixture("stereo48.m4a");
    std::vector<uint8_t> b = adec_test::ReadFile(in);
    auto be32 = [&](size_t at) { return (uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
    // The ftyp box starts the file, so its size is also the offset of the box after it.
    const size_t free = be32(0);
    ASSERT_EQ(std::memcmp(&b[free + 4], "free", 4), 0);
    // The free box must be exactly 8 bytes, because that is what the mdat header grows by when it
    // goes from 8 to 16 bytes.
    ASSERT_EQ(be32(free), 8u);
    const uint32_t mdatSize = be32(free + 8);
    ASSERT_EQ(std::memcmp(&b[free + 12], "mdat", 4), 0);
    const size_t moov = free + 8 + mdatSize;
    ASSERT_EQ(std::memcmp(&b[moov + 4], "moov", 4), 0);
    // The box now starts 8 bytes earlier and still ends at the same place, so its size grows by 8:
    // 1000 would become 1008.
    const uint64_t large = uint64_t{mdatSize} + 8;
    // A 32-bit size of 1 says that the real size follows the type as a 64-bit number. Its upper
    // four bytes stay zero because the old size fitted in 32 bits.
    const uint8_t header[16] = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0,
                                static_cast<uint8_t>(large >> 24), static_cast<uint8_t>(large >> 16),
                                static_cast<uint8_t>(large >> 8), static_cast<uint8_t>(large)};
    std::memcpy(&b[free], header, 16);
    std::memset(&b[moov], 0, 4);
    const std::string path = Scratch("boxes.m4a");
    adec_test::WriteFile(path, b);
    const std::string a = Scratch("plain.wav"), c = Scratch("boxes.wav");
    adec::aac::DecodeToFile(in.c_str(), a.c_str());
    adec::aac::DecodeToFile(path.c_str(), c.c_str());
    // Rules out that the two files are equal only because both decodes produced little or nothing.
    EXPECT_GT(adec_test::ReadFile(c).size(), 100000u);
    EXPECT_EQ(adec_test::ReadFile(c), adec_test::ReadFile(a));
}

TEST(AacDecode, AdifStreamDecodesLikeItsAdtsFrames) {
    const std::string& adts = Fixture("stereo48.aac");
    const std::string adif = Scratch("stereo48.adif.aac");
    adec_test::WriteFile(adif, aac_test::AdifFromAdts(adec_test::ReadFile(adts)));
    const std::string a = Scratch("adts.wav"), b = Scratch("adif.wav");
    adec::aac::DecodeToFile(adts.c_str(), a.c_str());
    adec::aac::DecodeToFile(adif.c_str(), b.c_str());
    // The reference is faad's decode of the ADIF file itself, so the header built by the fixture
    // is checked by a second reader too.
    EXPECT_EQ(aac_test::ReadWav(b).samples, aac_test::FaadDecode(adif).samples);
    EXPECT_EQ(adec_test::ReadFile(b), adec_test::ReadFile(a));
    TMetaData m{};
    adec::aac::FillMetaData(adif.c_str(), &m);
    EXPECT_EQ(m.Channels, 2);  // one channel pair element
    EXPECT_EQ(m.SampleRate, 48000);
    EXPECT_EQ(m.Bitrate, 128);
    EXPECT_EQ(m.BitrateMode, 3);
    // The expected duration is the file size at the header's bit rate, cut to whole seconds, and
    // not a count of frames: 48000 bytes would give 3.
    EXPECT_EQ(m.Duration, static_cast<int>(adec_test::ReadFile(adif).size() * 8 / 128000));
}

TEST(AacDecode, AacTrackAfterAVideoTrackIsFound) {
    const std::string& path = aac_test::VideoFirstMp4();
    const std::string out = Scratch("video.wav");
    std::string err = aac_test::CaptureStderr([&] { adec::aac::DecodeToFile(path.c_str(), out.c_str()); });
    EXPECT_EQ(err, "");
    const aac_test::Wav wav = aac_test::ReadWav(out);
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.channels, 2);
    // The audio track is a copy of this file's.
    const aac_test::Wav alone = aac_test::FaadDecode(Fixture("stereo48.m4a"));
    ASSERT_GT(wav.samples.size(), alone.samples.size() * 9 / 10);
    // Must hold before the comparison below, which reads as many values from the reference as our
    // decode has. The tenth allowed above leaves room for audio cut off where the shorter track
    // ends.
    ASSERT_LE(wav.samples.size(), alone.samples.size());
    EXPECT_TRUE(std::equal(wav.samples.begin(), wav.samples.end(), alone.samples.begin()));
    TMetaData m{};
    adec::aac::FillMetaData(path.c_str(), &m);
    EXPECT_EQ(m.SampleRate, 48000);
    EXPECT_EQ(m.Channels, 2);
}

}  // namespace
