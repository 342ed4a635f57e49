// Damaged and hostile Opus files with a defined outcome: an absurd pre-skip, impossible channel
// mappings, a comment count past the packet, truncations. Where opusdec decodes the file, the
// decode equals its; where the file is no Opus stream, the record holds only the codec and
// every decode fails; a tag update that cannot be made leaves the file as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "adec.h"
#include "opus_fixtures.h"
#include "support/test_support.h"
#include "util/endian.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The file with its first page's body (the identification header) replaced.
Bytes WithIdHeader(const Bytes& file, const Bytes& head) {
    const auto pages = opus_test::ReadPages(file);
    Bytes out(file.begin(), file.begin() + 27);
    out[26] = static_cast<uint8_t>(head.size() / 255 + 1);
    for (size_t i = 0; i < head.size() / 255; ++i) out.push_back(255);
    out.push_back(static_cast<uint8_t>(head.size() % 255));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), file.begin() + long(pages[1].offset), file.end());
    opus_test::RefreshChecksums(out);
    return out;
}

Bytes IdHeader(const Bytes& file) { return opus_test::ReadPages(file)[0].body; }

std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = opus_test::Scratch(name + ".opus");
    adec_test::WriteFile(path, bytes);
    return path;
}

struct Outcome {
    TMetaData meta{};
    opus_test::Wav wav;  // all channels, through a WAV file
    bool decoded = false;
};

Outcome Exercise(const std::string& path) {
    Outcome o;
    CAdec dec;
    EXPECT_TRUE(dec.Open(path.c_str()));
    dec.FillMetaData(&o.meta);
    const std::string wav = path + ".wav";
    o.decoded = dec.DecodeToFile(wav.c_str()) > 0;
    if (!o.decoded) {
        EXPECT_FALSE(adec_test::FileExists(wav)) << "a failed decode makes no file";
    }
    o.wav = opus_test::ReadWav(wav);
    tDataBlock* block = dec.DecodeToMemory_partly(1, 1);
    if (!o.decoded) {
        EXPECT_EQ(block, nullptr) << path;
    }
    FreeDataBlock(block);
    return o;
}

// No Opus stream to libopusfile: the record names the codec and nothing else, nothing decodes,
// and a tag update fails without touching the file.
void ExpectRefused(const std::string& path) {
    const Outcome o = Exercise(path);
    EXPECT_EQ(o.meta.CodecType, ADEC_CODEC_OPUS) << path;
    EXPECT_EQ(o.meta.SampleRate, 0) << path;
    EXPECT_EQ(o.meta.Channels, 0) << path;
    EXPECT_FALSE(o.decoded) << path;
    const Bytes before = adec_test::ReadFile(path);
    TMetaDataW w{};
    for (size_t i = 0; i < path.size(); ++i) w.FilePath[i] = static_cast<adec_char16>(path[i]);
    w.Title[0] = u'T';
    const int r = UpdateFile(&w);
    EXPECT_TRUE(r == 0 || r == 2) << path;
    if (r != 0) {
        EXPECT_EQ(adec_test::ReadFile(path), before) << path;
    }
}

TEST(OpusHostile, ImpossibleChannelMappingsAreRefused) {
    const Bytes file = adec_test::ReadFile(opus_test::Get("mono").path);
    const Bytes head = IdHeader(file);
    struct Case {
        const char* name;
        uint8_t channels, family;
        Bytes table;  // streams, coupled, mapping
    } cases[] = {
        {"family0-3ch", 3, 0, {}},
        {"family1-9ch", 9, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no-streams", 2, 255, {0, 0, 0, 0}},
        {"coupled-past-streams", 2, 1, {1, 2, 0, 1}},
        {"index-past-streams", 2, 255, {1, 0, 0, 7}},
        {"channels-0", 0, 0, {}},
        {"table-cut", 6, 1, {4, 2, 0}},
        {"family255", 2, 255, {1, 1, 0, 1}},  // libopusfile (and so opusdec) reads families 0 and 1 only
    };
    for (const Case& c : cases) {
        Bytes h(head.begin(), head.begin() + 19);
        h[9] = c.channels;
        h[18] = c.family;
        h.insert(h.end(), c.table.begin(), c.table.end());
        ExpectRefused(Write(c.name, WithIdHeader(file, h)));
    }
}

// Mappings that name one coupled stream's channels in other ways: eight channels of its two, a
// 5.1 layout with silent channels, the two swapped. Valid files, decoded as opusdec decodes
// them into a WAV file (in WAV order under the layout's speaker mask).
TEST(OpusHostile, UnusualMappingsDecodeAsOpusdec) {
    const Bytes file = adec_test::ReadFile(opus_test::Get("stereo").path);
    struct Case {
        const char* name;
        uint8_t channels;
        Bytes table;
    } cases[] = {
        {"eight", 8, {1, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {"silent", 6, {1, 1, 0, 1, 255, 1, 0, 255}},
        {"swapped", 2, {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        Bytes h = IdHeader(file);
        h.resize(19);
        h[9] = c.channels;
        h[18] = 1;
        h.insert(h.end(), c.table.begin(), c.table.end());
        const std::string path = Write(c.name, WithIdHeader(file, h));
        const Outcome o = Exercise(path);
        EXPECT_EQ(o.meta.Channels, c.channels) << c.name;
        EXPECT_TRUE(o.decoded) << c.name;
        const opus_test::Wav reference = opus_test::OpusdecWav(path);
        EXPECT_EQ(o.wav.mask, reference.mask) << c.name;
        opus_test::ExpectLikeOpusdec(o.wav.samples, reference.samples, c.name);
    }
}

TEST(OpusHostile, AbsurdPreSkip) {
    const Bytes mono = adec_test::ReadFile(opus_test::Get("mono").path);  // 3.2 s
    Bytes h = IdHeader(mono);
    adec::util::PutLE16(&h[10], 0xFFFF);  // 1.37 s
    const std::string path = Write("skip", WithIdHeader(mono, h));
    const Outcome o = Exercise(path);
    EXPECT_TRUE(o.decoded);
    EXPECT_EQ(o.meta.Duration, 1);
    opus_test::ExpectLikeOpusdec(o.wav.samples, opus_test::OpusdecPcm(path), "pre-skip");
    // a pre-skip past the whole stream: nothing is left to play
    const std::string wav = opus_test::Scratch("short.wav");
    adec_test::SynthWav(wav, 0.5, 48000, 1);
    const std::string shortPath = opus_test::Scratch("short-skip.opus");
    ASSERT_EQ(adec_test::Run("opusenc --quiet " + adec_test::Quote(wav) + " " + adec_test::Quote(shortPath)), 0);
    const Bytes shortFile = adec_test::ReadFile(shortPath);
    h = IdHeader(shortFile);
    adec::util::PutLE16(&h[10], 0xFFFF);
    ExpectRefused(Write("short-skip", WithIdHeader(shortFile, h)));
}

TEST(OpusHostile, CommentCountPastThePacket) {
    const std::string path = opus_test::CopyOf("stereo", "count");
    Bytes bytes = adec_test::ReadFile(path);
    const auto pages = opus_test::ReadPages(bytes);
    const size_t tags = pages[1].offset + 27 + pages[1].segments.size();
    const size_t count = tags + 12 + adec::util::GetLE32(&bytes[tags + 8]);
    adec::util::PutLE32(&bytes[count], 0x7FFFFFFF);
    opus_test::RefreshChecksums(bytes);
    ExpectRefused(Write("count", bytes));
}

// Capture patterns packed behind the audio pages (which libopusfile's search for the last page
// would checksum one by one) are read as the junk they are: the file reads as without them.
TEST(OpusHostile, CapturePatternsBehindTheAudio) {
    const Bytes file = adec_test::ReadFile(opus_test::Get("stereo").path);
    Bytes packed = file;
    for (int i = 0; i < 65536; ++i) packed.insert(packed.end(), {'O', 'g', 'g', 'S'});
    const Outcome plain = Exercise(Write("plain", file));
    const Outcome o = Exercise(Write("packed", packed));
    EXPECT_TRUE(o.decoded);
    EXPECT_EQ(o.meta.Duration, plain.meta.Duration);
    EXPECT_EQ(o.wav.samples, plain.wav.samples);
}

TEST(OpusHostile, TruncatedFilesDecodeWhatOpusdecDecodes) {
    const Bytes file = adec_test::ReadFile(opus_test::Get("stereo").path);
    const auto pages = opus_test::ReadPages(file);
    for (size_t cut : {file.size() / 2, file.size() - 100}) {
        const std::string path = Write("cut-" + std::to_string(cut), Bytes(file.begin(), file.begin() + long(cut)));
        const Outcome o = Exercise(path);
        EXPECT_TRUE(o.decoded) << cut;
        opus_test::ExpectLikeOpusdec(o.wav.samples, opus_test::OpusdecPcm(path), "cut at " + std::to_string(cut));
    }
    // inside the headers, or inside the first audio page: no timestamp to start from
    for (size_t cut : {size_t{10}, size_t{40}, pages[1].offset + 30, pages[2].offset + 50}) {
        ExpectRefused(Write("cut-" + std::to_string(cut), Bytes(file.begin(), file.begin() + long(cut))));
    }
}

}  // namespace
