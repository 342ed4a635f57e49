// The record's facts read from a file's head and tail against libopusfile's open of the same
// file: where the quick read answers, every figure is libopusfile's; where libopusfile refuses
// a file, the quick read does not answer either.
#include <gtest/gtest.h>

#include <functional>

#include "opus/opus_file.h"
#include "opus/opus_probe.h"
#include "opus_fixtures.h"
#include "support/test_support.h"
#include "util/endian.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = opus_test::Scratch(name + ".opus");
    adec_test::WriteFile(path, bytes);
    return path;
}

Bytes File(const std::string& fixture) { return adec_test::ReadFile(opus_test::Get(fixture).path); }

std::string Encoded(const std::string& name, double seconds, int channels) {
    const std::string wav = opus_test::Scratch(name + ".wav");
    adec_test::SynthWav(wav, seconds, 48000, channels);
    const std::string out = opus_test::Scratch(name + ".opus");
    EXPECT_EQ(adec_test::Run("opusenc --quiet " + adec_test::Quote(wav) + " " + adec_test::Quote(out)), 0);
    return out;
}

// The file cut at the end of its page that ends nearest the middle.
Bytes CutAtPage(const Bytes& file) {
    for (const auto& page : opus_test::ReadPages(file)) {
        if (page.offset >= file.size() / 2) return Bytes(file.begin(), file.begin() + long(page.offset));
    }
    return file;
}

Bytes WithPreSkip(Bytes file, uint16_t preSkip) {
    const auto pages = opus_test::ReadPages(file);
    adec::util::PutLE16(&file[pages[0].offset + 27 + pages[0].segments.size() + 10], preSkip);
    opus_test::RefreshChecksums(file);
    return file;
}

struct Case {
    std::string name;
    std::function<std::string()> make;
    bool quick;  // the quick read answers (the plain layout)
};

class OpusProbe : public ::testing::TestWithParam<Case> {};

TEST_P(OpusProbe, GivesLibopusfilesFigures) {
    const std::string path = GetParam().make();
    adec::opus::OpusProbe probe;
    const bool answered = adec::opus::ProbeOpusFile(path.c_str(), probe);
    EXPECT_EQ(answered, GetParam().quick) << path;
    adec::opus::OpusFile file;
    if (file.Open(path.c_str()) != adec::opus::OpusFile::OpenResult::Ok) {
        EXPECT_FALSE(answered) << "libopusfile refuses " << path;
        return;
    }
    if (!answered) return;
    EXPECT_EQ(probe.head.channel_count, file.Channels());
    EXPECT_EQ(probe.head.pre_skip, file.Head().pre_skip);
    EXPECT_EQ(probe.head.mapping_family, file.Head().mapping_family);
    EXPECT_EQ(probe.totalSamples, file.TotalSamples());
    EXPECT_EQ(probe.audioBytes, file.AudioBytes());
    EXPECT_EQ(probe.fileSize, file.FileSize());
    const OpusTags* tags = file.Tags();
    ASSERT_EQ(probe.comments.size(), static_cast<size_t>(tags->comments));
    for (size_t i = 0; i < probe.comments.size(); ++i) {
        EXPECT_EQ(probe.comments[i], std::string_view(tags->user_comments[i], size_t(tags->comment_lengths[i])));
    }
}

std::string Fixture(const std::string& name) { return opus_test::Get(name).path; }

INSTANTIATE_TEST_SUITE_P(
    Files, OpusProbe,
    ::testing::Values(
        Case{"stereo", [] { return Fixture("stereo"); }, true},
        Case{"mono", [] { return Fixture("mono"); }, true},
        Case{"surround", [] { return Fixture("surround"); }, true},
        Case{"ffmpeg", [] { return Fixture("ffmpeg"); }, true},
        Case{"cover", [] { return Fixture("picture"); }, true},
        // one audio page, which ends the stream and trims its end
        Case{"onepage", [] { return Encoded("onepage", 0.05, 2); }, true},
        Case{"cutatpage", [] { return Write("cutatpage", CutAtPage(File("stereo"))); }, true},
        Case{"preskip", [] { return Write("preskip", WithPreSkip(File("mono"), 0xFFFF)); }, true},
        // a pre-skip past the stream's audio: libopusfile refuses it
        Case{"pastskip", [] { return Write("pastskip", WithPreSkip(adec_test::ReadFile(Encoded("skip", 0.5, 1)), 0xFFFF)); }, false},
        Case{"chained", [] {
                 Bytes a = File("stereo");
                 const Bytes b = File("mono");
                 a.insert(a.end(), b.begin(), b.end());
                 return Write("chained", a);
             }, false},
        // cut inside a page: the last whole page ends the audio
        Case{"cuthalf", [] { const Bytes f = File("stereo"); return Write("cuthalf", Bytes(f.begin(), f.begin() + long(f.size() / 2))); }, true},
        Case{"cutend", [] { const Bytes f = File("surround"); return Write("cutend", Bytes(f.begin(), f.end() - 100)); }, true},
        Case{"cutheader", [] { const Bytes f = File("picture"); return Write("cutheader", Bytes(f.begin(), f.begin() + 5000)); }, false},
        Case{"trailing", [] {
                 Bytes f = File("stereo");
                 for (int i = 0; i < 4096; ++i) f.insert(f.end(), {'O', 'g', 'g', 'S'});
                 return Write("trailing", f);
             }, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
