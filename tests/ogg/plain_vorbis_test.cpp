// The record of Ogg Vorbis files read by our own head and tail reads, against libvorbisfile's
// figures for the same files, on files made by oggenc and ffmpeg: plain ones take our reads,
// the others (chained, truncated, starting past sample 0) libvorbisfile's open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ogg/ogg_branch.h"
#include "ogg/vorbis_comments.h"
#include "ogg/vorbis_file.h"
#include "ogg/vorbis_headers.h"
#include "support/test_support.h"
#include "xiph/comment_fields.h"

namespace {

using adec_test::Quote;

// The record as libvorbisfile gives it (independent of the plain reads).
TMetaData ThroughLibvorbisfile(const std::string& path, int64_t& totalSamples) {
    // Both the stream info and the comments are taken from link 0, so for a chained file the
    // expected title is the first link's, not the "Second" given to the other link.
    TMetaData meta{};
    adec::ogg::VorbisFile vf;
    // Stays -1 when the open fails; the caller asks for more than zero samples and so stops before
    // comparing an empty record.
    totalSamples = -1;
    if (vf.Open(path.c_str(), false) != adec::ogg::VorbisFile::OpenResult::Ok) return meta;
    vorbis_info* info = ov_info(vf.get(), 0);
    meta.Channels = static_cast<uint8_t>(info->channels);
    meta.SampleRate = static_cast<int32_t>(vf.Rate());
    // Only the two bounds are compared with each other: equal values give constant whatever they
    // are, while the managed case's limits of 64 and 128 differ and give variable.
    meta.BitrateMode = info->bitrate_upper == info->bitrate_lower ? ADEC_BITRATE_CONSTANT : ADEC_BITRATE_VARIABLE_OGG;
    // A nominal rate above 1000 is taken as bits per second and cut to thousands, so 96000 becomes
    // 96. A value of 1000 or less, zero and negative ones included, passes unchanged.
    meta.Bitrate = static_cast<int32_t>(info->bitrate_nominal > 1000 ? info->bitrate_nominal / 1000
                                                                      : info->bitrate_nominal);
    totalSamples = vf.TotalSamples();
    // Integer division drops the last partial second: 12.6 s at 44100 Hz is 555660 samples, which
    // gives 12.
    meta.Duration = static_cast<int32_t>(totalSamples / vf.Rate());
    meta.FileSize = static_cast<int32_t>(vf.FileSize());
    adec::xiph::ReadRecordFields(adec::ogg::VorbisComments(ov_comment(vf.get(), 0)), &meta,
                                 adec::xiph::FieldKeys{true});
    return meta;
}

// The WAV sources are synthesized once for the whole suite, and the encoded files go into the same
// folder. File() needs that folder, so it can be called only between SetUpTestSuite and
// TearDownTestSuite; outside them dir_ is null or dangling.
class PlainVorbis : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir;
        adec_test::SynthWav(dir_->File("mono.wav"), 7.3, 22050, 1);
        adec_test::SynthWav(dir_->File("stereo.wav"), 12.6, 44100, 2);
        adec_test::SynthWav(dir_->File("six.wav"), 5.2, 48000, 6);
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string File(const std::string& name) { return dir_->File(name); }
    static inline adec_test::TempDir* dir_ = nullptr;
};

// Each case runs its shell command, reads the result through libvorbisfile for the expected
// figures, then checks two things: whether ReadPlainVorbis accepts the file, and whether
// FillMetaData gives the same record. The second check runs for refused files too, so both routes
// must agree with libvorbisfile.
TEST_F(PlainVorbis, RecordMatchesLibvorbisfileOnEncodedFiles) {
    const std::string stereo = Quote(File("stereo.wav"));
    const std::string tags = "-t Title -a Artist -l Album -d 2003-04-05 -N 9 -c COMPOSER=Someone -G Jazz";
    // An Ogg page body holds at most 255 * 255 = 65025 bytes, so this comment forces the comment
    // header over more than one page. It travels in the command line, whose length the system
    // limits.
    const std::string cover = "-c COVERART=" + std::string(100000, 'A');
    struct Case {
        const char* name;
        std::string make;  // shell command writing OUT
        bool plain;        // read by our own reads (else by libvorbisfile)
    };
    // A case's name also becomes its file name, so names must still differ once spaces and dots
    // are underscores. The late start script cuts the file into pages of 27 + n + b bytes (n the
    // segment count at byte 26, b the sum of the segment table), counts in h the pages whose
    // granule position is zero, and leaves out the five pages after the first h.
    const Case cases[] = {
        {"mono q0", "oggenc -Q -q 0 " + tags + " -o OUT " + Quote(File("mono.wav")), true},
        {"stereo q-1", "oggenc -Q -q -1 -o OUT " + stereo, true},
        {"stereo q3", "oggenc -Q -q 3 " + tags + " -o OUT " + stereo, true},
        {"stereo q6", "oggenc -Q -q 6 -o OUT " + stereo, true},
        {"5.1 q4", "oggenc -Q -q 4 " + tags + " -o OUT " + Quote(File("six.wav")), true},
        {"managed bit rate", "oggenc -Q --managed -b 96 -m 64 -M 128 -o OUT " + stereo, true},
        {"big comment header", "oggenc -Q -q 2 " + tags + " " + cover + " -o OUT " + stereo, true},
        {"ffmpeg libvorbis", "ffmpeg -loglevel error -y -i " + stereo + " -c:a libvorbis -q:a 5 -metadata title=T OUT",
         true},
        {"ffmpeg native vorbis",
         "ffmpeg -loglevel error -y -i " + stereo + " -strict -2 -c:a vorbis -ac 2 -metadata artist=A OUT", true},
        // two links of other serials: logical stream 0 ends inside the file
        {"chained", "oggenc -Q -q 1 -s 11 -o OUT.1 " + stereo + " && oggenc -Q -q 4 -s 22 -t Second -o OUT.2 " +
                        Quote(File("mono.wav")) + " && cat OUT.1 OUT.2 >OUT",
         false},
        // two links of one serial: libvorbisfile takes them for one link, and so do we
        {"chained one serial", "oggenc -Q -q 1 -s 33 -o OUT.1 " + stereo + " && oggenc -Q -q 4 -s 33 -o OUT.2 " +
                                   Quote(File("mono.wav")) + " && cat OUT.1 OUT.2 >OUT",
         true},
        {"truncated", "oggenc -Q -q 3 -o OUT.1 " + stereo + " && head -c -3000 OUT.1 >OUT", false},
        // the first audio pages dropped: the stream starts past sample 0
        {"late start",
         "oggenc -Q -q 3 -o OUT.1 " + stereo + " && " + adec_test::kPython +
             " -c \"import sys;d=open(sys.argv[1],'rb').read();p=[];i=0\n"
             "while i<len(d):\n n=d[i+26];b=sum(d[i+27:i+27+n]);p.append(d[i:i+27+n+b]);i+=27+n+b\n"
             "h=sum(1 for q in p if q[6:14]==bytes(8))\n"
             "open(sys.argv[2],'wb').write(b''.join(p[:h]+p[h+5:]))\" OUT.1 OUT",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        // "5.1 q4" becomes "5_1_q4", which keeps the path free of blanks that would split the
        // unquoted shell argument.
        for (char& ch : name) ch = ch == ' ' || ch == '.' ? '_' : ch;
        const std::string out = File(name + ".ogg");
        std::string cmd = c.make;
        // OUT is a path of the temp folder, which needs no quoting
        for (size_t at; (at = cmd.find("OUT")) != std::string::npos;) cmd.replace(at, 3, out);
        // A failed command ends the whole test, so the cases after it do not run either.
        ASSERT_EQ(adec_test::Run(cmd), 0) << cmd;

        int64_t oracleSamples = 0;
        const TMetaData want = ThroughLibvorbisfile(out, oracleSamples);
        ASSERT_GT(oracleSamples, 0);

        adec::platform::FileReader file;
        ASSERT_TRUE(file.Open(out.c_str()));
        adec::ogg::PlainVorbis plain;
        // Called directly because the record alone cannot show which route was taken: both are
        // expected to give the same values.
        const bool isPlain = adec::ogg::ReadPlainVorbis(file, plain);
        EXPECT_EQ(isPlain, c.plain);
        if (isPlain) {
            EXPECT_EQ(plain.totalSamples, oracleSamples);
        }

        // FillMetaData opens the file by its path and does its own reading; nothing from the
        // direct call above is passed to it.
        TMetaData got{};
        adec::ogg::FillMetaData(out.c_str(), &got);
        EXPECT_EQ(got.Channels, want.Channels);
        EXPECT_EQ(got.SampleRate, want.SampleRate);
        EXPECT_EQ(got.Bitrate, want.Bitrate);
        EXPECT_EQ(got.BitrateMode, want.BitrateMode);
        EXPECT_EQ(got.Duration, want.Duration);
        EXPECT_EQ(got.FileSize, want.FileSize);
        EXPECT_STREQ(got.Title, want.Title);
        EXPECT_STREQ(got.Artist, want.Artist);
        EXPECT_STREQ(got.Album, want.Album);
        EXPECT_STREQ(got.Genre, want.Genre);
        EXPECT_STREQ(got.Composer, want.Composer);
        EXPECT_EQ(got.Year, want.Year);
        EXPECT_EQ(got.Track, want.Track);
        // Compared with fixed values because ThroughLibvorbisfile assigns neither of these two
        // fields itself.
        EXPECT_EQ(got.CodecType, ADEC_CODEC_OGG);
        EXPECT_STREQ(got.FormatName, "Ogg");
    }
}

}  // namespace
