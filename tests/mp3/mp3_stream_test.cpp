// Stream facts of MP3 files made by lame, checked against values worked out from the
// frame headers and against ffprobe; seams, tags and damaged or odd files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "adec.h"
#include "mp3/mp3_stream.h"
#include "util/data_block.h"
#include "mp3_fixtures.h"

namespace {

using adec::mp3::TMp3Stream;
using adec_test::ReadFile;
using adec_test::TempDir;
using adec_test::WriteFile;
using namespace mp3_test;

// What the headers of a file say the record should hold.
struct Expected {
    int codec = 0, rate = 0, channels = 0, bitrate = 0, duration = 0, frames = 0, mode = 0;
    int64_t firstFrame = 0;
};

// Works out the record from the frame chain in three ways: from a Xing header's frame count, from
// the first frame's length when all bit rates agree, or from the sum of all frames. A chain of
// fewer than two frames returns all zeros, which the caller must rule out before comparing.
Expected FromHeaders(const std::vector<uint8_t>& file) {
    Expected e;
    const std::vector<Frame> chain = FrameChain(file);
    if (chain.size() < 2) return e;
    const Frame& first = chain[0];
    const int spf = first.lsf ? 576 : 1152;
    // An ID3v1 tag takes the last 128 bytes of the file and is not audio.
    const int64_t audioEnd = static_cast<int64_t>(file.size()) - (EndsInId3v1(file) ? 128 : 0);
    const int64_t audioBytes = audioEnd - first.offset;
    e.codec = first.mpeg25 ? 3 : first.lsf ? 2 : 1;
    e.rate = first.rate;
    e.channels = first.channels;
    e.firstFrame = first.offset;
    const int64_t xing = XingOffset(file, first);
    if (xing >= 0) {
        // The count follows the 4 bytes of "Xing" and the 4 bytes of flags, hence offset 8.
        e.frames = static_cast<int>(Be32(file, xing + 8));  // lame sets every flag
        // The 64-bit product avoids overflow, and the division drops the fraction: 280 frames *
        // 1152 / 44100 is 7.31, so 7 seconds.
        e.duration = static_cast<int>(int64_t{e.frames} * spf / e.rate);
        // The order of the integer divisions matters, as each one truncates and the result is
        // compared exactly. The duration must be at least 1 here, which the 7.3-second fixtures
        // provide.
        e.bitrate = static_cast<int>(audioBytes / e.duration * 8 / 1000);
        e.mode = ADEC_BITRATE_VARIABLE;
    } else if (std::all_of(chain.begin(), chain.end(), [&](const Frame& f) { return f.kbps == first.kbps; })) {
        // Bytes left over after the last whole multiple do not count: 117,000 bytes at 417 per
        // frame give 280 frames, with 240 bytes over.
        e.frames = static_cast<int>(audioBytes / first.length);
        e.duration = static_cast<int>(int64_t{e.frames} * spf / e.rate);
        e.bitrate = chain[1].kbps;  // the confirming frame's
        e.mode = ADEC_BITRATE_CONSTANT;
    } else {
        // No VBR header, varying bit rates: the figures of all frames (the mode keeps its meaning)
        int64_t bytes = 0;
        for (const Frame& f : chain) bytes += f.length;
        e.frames = static_cast<int>(chain.size());
        e.duration = static_cast<int>(int64_t{e.frames} * spf / e.rate);
        // The average is total bits over exact playing time, not over the truncated duration. For
        // example, 100 frames with 52,200 bytes in all at 44100 Hz and 1152 samples each give
        // 159,862 bit/s, so 159.
        e.bitrate = static_cast<int>(bytes * 8 * e.rate / (int64_t{e.frames} * spf) / 1000);
        e.mode = ADEC_BITRATE_CONSTANT;
    }
    return e;
}

// Builds an ID3v2.3 tag of exactly total bytes: a 10-byte header, one title frame and zero
// padding. total must be at least 26 to hold the header and the 16-byte frame.
std::vector<uint8_t> Id3v2Tag(size_t total) {
    std::vector<uint8_t> tag(total, 0);
    const size_t body = total - 10;
    // The size field leaves out the header and carries 7 bits per byte, so that no size byte has
    // its top bit set. For a total of 2048 the body is 2038 = 15 * 128 + 118, stored as 0, 0, 15,
    // 118.
    const uint8_t head[] = {'I', 'D', '3', 3, 0, 0, static_cast<uint8_t>((body >> 21) & 0x7F),
                            static_cast<uint8_t>((body >> 14) & 0x7F), static_cast<uint8_t>((body >> 7) & 0x7F),
                            static_cast<uint8_t>(body & 0x7F)};
    std::memcpy(tag.data(), head, sizeof head);
    // The frame's size of 6 covers the text encoding byte and the five letters, not the frame's
    // own 10-byte header.
    const uint8_t frame[] = {'T', 'I', 'T', '2', 0, 0, 0, 6, 0, 0, 0, 'H', 'e', 'l', 'l', 'o'};
    std::memcpy(tag.data() + 10, frame, sizeof frame);
    return tag;
}

std::vector<uint8_t> Id3v1Tag() {
    std::vector<uint8_t> tag(128, 0);
    std::memcpy(tag.data(), "TAGSong", 7);
    tag[127] = 17;
    return tag;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The record is filled with 0xAB before the call, so a field that FillMetaData leaves alone shows
// up as a wrong value rather than as a plausible zero. If Open fails, the pattern is returned as
// it is.
TMetaData Fill(const std::string& path) {
    TMetaData meta;
    std::memset(&meta, 0xAB, sizeof meta);
    CAdec dec;
    if (dec.Open(path.c_str())) dec.FillMetaData(&meta);
    return meta;
}

struct FormatCase {
    const char* name;
    int rate, channels;
    const char* lame;
    int codec;
    const char* formatName;
    bool id3v2, id3v1;
};

TEST(Mp3Format, FieldsMatchTheFrameHeadersAndFfprobe) {
    const FormatCase cases[] = {
        {"cbr128", 44100, 2, "-b 128", 1, "MPEG Version 1", false, false},
        {"vbr_xing", 44100, 2, "-V 4", 1, "MPEG Version 1", false, false},
        {"mono22", 22050, 1, "-b 32 -m m", 2, "MPEG Version 2", false, false},
        {"mpeg25_8k", 8000, 1, "-b 8 -m m", 3, "MPEG Version 2.5", false, false},
        {"mpeg25_11k", 11025, 2, "-b 32 --resample 11.025", 3, "MPEG Version 2.5", false, false},
        {"vbr_no_xing", 44100, 2, "-V 2 -t", 1, "MPEG Version 1", false, false},
        {"behind_id3v2", 44100, 2, "-b 128", 1, "MPEG Version 1", true, false},
        {"ending_id3v1", 44100, 2, "-b 128", 1, "MPEG Version 1", false, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = dir.File(std::string(c.name) + ".wav");
        const std::string mp3 = dir.File(std::string(c.name) + ".mp3");
        Synth(wav, 7.3, c.rate, c.channels);
        Lame(wav, mp3, c.lame);
        std::vector<uint8_t> file = ReadFile(mp3);
        // The tags are added after encoding, and the file is written back before anything reads
        // it. The 2048-byte tag moves the first frame to offset 2048, while the ID3v1 tag only
        // moves the end of the audio.
        if (c.id3v2) file = Concat(Id3v2Tag(2048), file);
        if (c.id3v1) file = Concat(file, Id3v1Tag());
        WriteFile(mp3, file);

        const Expected e = FromHeaders(file);
        // A chain too short to evaluate leaves the expectations at zero, so the test stops here
        // instead of comparing against them.
        ASSERT_GT(e.frames, 0);
        const TMetaData m = Fill(mp3);
        EXPECT_EQ(m.CodecType, c.codec);
        EXPECT_STREQ(m.FormatName, c.formatName);
        EXPECT_EQ(m.SampleRate, c.rate);
        EXPECT_EQ(m.SampleRate, e.rate);
        EXPECT_EQ(m.Channels, e.channels);
        EXPECT_EQ(m.Bitrate, e.bitrate);
        EXPECT_EQ(m.BitrateMode, e.mode);
        EXPECT_EQ(m.Duration, e.duration);
        EXPECT_EQ(m.BitsPerSample, 16);
        EXPECT_EQ(m.FileSize, static_cast<int32_t>(file.size()));
        EXPECT_STREQ(m.FilePath, mp3.c_str());
        EXPECT_STREQ(m.FileName, (std::string(c.name) + ".mp3").c_str());
        EXPECT_EQ(m.QualityClass, 0);
        // ffprobe estimates a VBR length without a Xing header from its first frames; mpg123 decodes it all.
        if (std::string(c.name) != "vbr_no_xing") {
            // Duration is cut to whole seconds, so it may lie up to a second below ffprobe's
            // figure.
            EXPECT_LE(std::fabs(m.Duration - FfprobeSeconds(mp3)), 1.0);
        } else {
            // The samples are interleaved stereo, so dividing by 2 and then by the rate gives
            // seconds.
            EXPECT_LE(std::fabs(m.Duration - static_cast<double>(Mpg123Pcm(mp3).size()) / 2 / c.rate), 1.0);
        }

        // The stream is also opened directly, since the record has no fields for the first frame's
        // offset, the frame count or the end of the audio.
        TMp3Stream s;
        ASSERT_TRUE(s.BindDecoder());
        ASSERT_EQ(s.OpenStream(mp3.c_str()), adec::mp3::kOk);
        EXPECT_EQ(s.FirstFrameOffset(), e.firstFrame);
        EXPECT_EQ(s.FrameCount(), e.frames);
        EXPECT_EQ(s.AudioEnd(), static_cast<int64_t>(file.size()) - (c.id3v1 ? 128 : 0));
    }
}

TEST(Mp3Format, CbrFrameLengthAndBareFileName) {
    TempDir dir;
    Synth(dir.File("a.wav"), 2, 44100, 2);
    Lame(dir.File("a.wav"), dir.File("a.mp3"), "-b 128");
    TMp3Stream s;
    ASSERT_TRUE(s.BindDecoder());
    ASSERT_EQ(s.OpenStream(dir.File("a.mp3").c_str()), adec::mp3::kOk);
    // 144000 * 128 / 44100 is 417.96, so a frame has 417 bytes, or 418 with the padding byte.
    EXPECT_TRUE(s.Header().frameLength == 417 || s.Header().frameLength == 418);
    EXPECT_FALSE(s.IsVbr()) << "lame's Info header is not a Xing header";
    EXPECT_EQ(s.SamplesPerFrame(), 1152);

    // A path without a folder part leaves the file name empty.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    TMetaData m = Fill("a.mp3");
    EXPECT_EQ(m.SampleRate, 44100);
    EXPECT_STREQ(m.FileName, "");
    EXPECT_STREQ(m.FilePath, "a.mp3");
    // The working folder belongs to the whole process, so the test leaves the temporary one before
    // dir goes out of scope.
    ASSERT_EQ(::chdir("/"), 0);
}

// A header across the 1024-byte seam of the scan is still found.
TEST(Mp3Stream, HeaderAcrossTheScanSeam) {
    TempDir dir;
    Synth(dir.File("a.wav"), 1, 44100, 2);
    Lame(dir.File("a.wav"), dir.File("a.mp3"), "-b 128");
    const std::vector<uint8_t> audio = ReadFile(dir.File("a.mp3"));
    // The 4-byte header crosses offset 1024 for prefixes 1021 to 1023. With 1020 it ends right
    // before that offset and with 1024 it starts on it; 2042 puts it a few bytes before 2048. The
    // filler 0x20 can never begin a sync, which needs 0xFF.
    for (int prefix : {1019, 1020, 1021, 1022, 1023, 1024, 2042}) {
        SCOPED_TRACE(prefix);
        const std::string path = dir.File("seam.mp3");
        WriteFile(path, Concat(std::vector<uint8_t>(prefix, 0x20), audio));
        TMp3Stream s;
        ASSERT_TRUE(s.BindDecoder());
        ASSERT_EQ(s.OpenStream(path.c_str()), adec::mp3::kOk);
        EXPECT_EQ(s.FirstFrameOffset(), prefix);
    }
}

// Xing headers that give no usable figures and streams too short to divide by.
TEST(Mp3Stream, XingWithoutFiguresAndShortStreams) {
    TempDir dir;
    Synth(dir.File("a.wav"), 4, 44100, 2);
    Lame(dir.File("a.wav"), dir.File("a.mp3"), "-V 4");
    const std::vector<uint8_t> vbr = ReadFile(dir.File("a.mp3"));
    const Frame first = FrameChain(vbr).at(0);
    const int64_t xing = XingOffset(vbr, first);
    ASSERT_GE(xing, 0);
    const int64_t audioBytes = static_cast<int64_t>(vbr.size()) - first.offset;

    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "frame count 0" : "no frame-count flag");
        std::vector<uint8_t> f = vbr;
        // Variant 0 keeps the flag but zeroes the count at offset 8. Variant 1 leaves the count in
        // place and clears bit 0 of the big-endian flags, whose lowest byte is at offset 7. In
        // both, the stream must remain VBR yet fall back to audio bytes divided by the first
        // frame's length.
        if (variant == 0) std::memset(f.data() + xing + 8, 0, 4);
        else f[xing + 7] &= ~1;
        const std::string path = dir.File("x.mp3");
        WriteFile(path, f);
        TMp3Stream s;
        ASSERT_TRUE(s.BindDecoder());
        ASSERT_EQ(s.OpenStream(path.c_str()), adec::mp3::kOk);
        EXPECT_TRUE(s.IsVbr());
        EXPECT_EQ(s.FrameCount(), audioBytes / first.length) << "the header estimate";
        EXPECT_EQ(s.Duration(), s.FrameCount() * 1152 / 44100);
        const TMetaData m = Fill(path);
        EXPECT_EQ(m.BitrateMode, ADEC_BITRATE_VARIABLE);
        EXPECT_GT(m.Bitrate, 0);
    }

    // Half a second with a Xing header: duration 0 keeps the header's bit rate, and seeking
    // lands on the first frame.
    Synth(dir.File("short.wav"), 0.5, 44100, 2);
    Lame(dir.File("short.wav"), dir.File("short.mp3"), "-V 4");
    const std::vector<uint8_t> shortFile = ReadFile(dir.File("short.mp3"));
    TMp3Stream s;
    ASSERT_TRUE(s.BindDecoder());
    ASSERT_EQ(s.OpenStream(dir.File("short.mp3").c_str()), adec::mp3::kOk);
    EXPECT_TRUE(s.IsVbr());
    EXPECT_EQ(s.Duration(), 0);
    // The rate is that of the second frame, because an average over a duration of 0 seconds cannot
    // be computed.
    EXPECT_EQ(s.Bitrate(), FrameChain(shortFile).at(1).kbps);
    // Second 3 lies far beyond this stream, and a position scaled by the duration would divide by
    // zero.
    s.SeekToSecond(3);
    EXPECT_EQ(s.Position(), s.FirstFrameOffset());
    CAdec dec;
    ASSERT_TRUE(dec.Open(dir.File("short.mp3").c_str()));
    tDataBlock* block = dec.DecodeToMemory_partly(4, 1);  // starts after the end: nothing
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Length, 0);
    adec::util::ReleaseDataBlock(block);
}

// Files that are not, or barely, MP3: clear results, nothing left open.
TEST(Mp3Stream, BadInputs) {
    TempDir dir;
    Synth(dir.File("a.wav"), 2, 44100, 2);
    Lame(dir.File("a.wav"), dir.File("a.mp3"), "-b 128");
    const std::vector<uint8_t> good = ReadFile(dir.File("a.mp3"));
    const std::vector<Frame> chain = FrameChain(good);
    ASSERT_GT(chain.size(), 3u);
    std::vector<uint8_t> oneFrame(good.begin(), good.begin() + chain[1].offset + chain[1].length);
    // The second frame is used because lame's first one carries its Info header instead of sound.
    oneFrame.erase(oneFrame.begin(), oneFrame.begin() + chain[1].offset);  // an audio frame, alone
    std::vector<uint8_t> noise(good.begin(), good.begin() + chain[1].offset);
    // A fixed seed makes the noise the same on each run with the same C library.
    srand(7);
    for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<uint8_t>(rand()));
    const std::string text = "This is not an MP3 file at all, only some text.\n";

    // The expected results are kept apart because opening and decoding can disagree: the single
    // frame opens and fills the format fields, yet DecodeToFile reports that it cannot open it.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int open;           // OpenStream
        int toFile;         // DecodeToFile
        bool hasFormat;     // FillMetaData fills the format fields
    };
    const Case cases[] = {
        {"empty", {}, adec::mp3::kNoFrame, adec::mp3::kNoFrame, false},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), adec::mp3::kNoFrame, adec::mp3::kNoFrame, false},
        {"one frame", oneFrame, adec::mp3::kOk, adec::mp3::kCannotOpen, true},
        {"free format", {0xFF, 0xFB, 0x02, 0x00}, adec::mp3::kOk, adec::mp3::kOk, true},
    };
    // Counted before the first stream is opened and compared at the very end, so a descriptor
    // leaked by any of the cases in between is noticed.
    const int fdsBefore = adec_test::OpenFdCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("bad.mp3");
        WriteFile(path, c.bytes);
        TMp3Stream s;
        ASSERT_TRUE(s.BindDecoder());
        EXPECT_EQ(s.OpenStream(path.c_str()), c.open);
        const TMetaData m = Fill(path);
        // Fill starts from 0xAB bytes, so a rate of 0 means that FillMetaData cleared the record,
        // not that it left it alone.
        EXPECT_EQ(m.SampleRate != 0, c.hasFormat);
        if (!c.hasFormat) {
            EXPECT_EQ(m.CodecType, 0);
            EXPECT_EQ(m.FilePath[0], '\0');
        }
        CAdec dec;
        // Open accepts even an empty or text file here; the failure only shows in the calls that
        // follow.
        ASSERT_TRUE(dec.Open(path.c_str()));
        EXPECT_EQ(dec.DecodeToFile(dir.File("out.wav").c_str()), c.toFile);
        // Both blocks are made before the loop body runs, and each has to be released, including
        // an empty one. An empty block must carry no data pointer.
        for (tDataBlock* block : {dec.DecodeToMemory(), dec.DecodeToMemory_partly(1, 2)}) {
            ASSERT_NE(block, nullptr) << "the MP3 branch always returns a block";
            if (block->Length == 0) {
                EXPECT_EQ(block->Data, nullptr);
            }
            adec::util::ReleaseDataBlock(block);
        }
    }
    {
        // A valid first frame followed by noise: whatever is found, nothing breaks.
        const std::string path = dir.File("noise.mp3");
        WriteFile(path, noise);
        CAdec dec;
        ASSERT_TRUE(dec.Open(path.c_str()));
        TMetaData m;
        dec.FillMetaData(&m);
        // How much is decoded depends on chance syncs in the noise, so only a negative result
        // counts as failure.
        EXPECT_GE(dec.DecodeToFile(dir.File("out.wav").c_str()), 0);
        adec::util::ReleaseDataBlock(dec.DecodeToMemory());
        adec::util::ReleaseDataBlock(dec.DecodeToMemory_partly(2, 3));
    }
    {
        // A path longer than the record's path field is refused, not cut.
        const std::string deep = dir.File(std::string(150, 'd')) + "/" + std::string(150, 'e');
        std::filesystem::create_directories(deep);
        const std::string path = deep + "/a.mp3";
        WriteFile(path, good);
        TMp3Stream s;
        ASSERT_TRUE(s.BindDecoder());
        EXPECT_EQ(s.OpenStream(path.c_str()), adec::mp3::kCannotOpen);
        EXPECT_EQ(Fill(path).SampleRate, 0);
        CAdec dec;
        ASSERT_TRUE(dec.Open(path.c_str()));
        EXPECT_EQ(dec.DecodeToFile(dir.File("out.wav").c_str()), adec::mp3::kCannotOpen);
    }
    TMp3Stream missing;
    ASSERT_TRUE(missing.BindDecoder());
    EXPECT_EQ(missing.OpenStream(dir.File("absent.mp3").c_str()), adec::mp3::kCannotOpen);
    TMp3Stream unbound;
    // The file is the valid one from above, so the skipped BindDecoder is the only reason for the
    // refusal. Binding has to come before opening.
    EXPECT_EQ(unbound.OpenStream(dir.File("a.mp3").c_str()), adec::mp3::kNoDecoder);
    // missing and unbound are still alive at this point, so their failed opens must not be holding
    // a descriptor either.
    EXPECT_EQ(adec_test::OpenFdCount(), fdsBefore);
}

}  // namespace

// A VBR stream without a VBR header whose first frames are silence (the lowest bit rate): the
// figures come from the frames, counted or sampled, not from the first frame. Checked against
// mpg123's decoded length; constant-rate streams without header keep the first frame's figures.
TEST(Mp3Stream, VariableRateWithoutHeaderIsEstimatedFromTheFrames) {
    TempDir dir;
    const std::string wav = dir.File("piece.wav");
    const std::string cmd = "sox -n -r 44100 -c 2 -b 16 " + Quote(dir.File("s.wav")) + " trim 0 4 && sox -n -r 44100 -c 2 -b 16 " +
                            Quote(dir.File("n.wav")) + " synth 8 pinknoise gain -12 && sox " + Quote(dir.File("s.wav")) +
                            " " + Quote(dir.File("n.wav")) + " " + Quote(dir.File("t.wav")) + " " + Quote(wav);
    // The tone has to exist before the command runs, as its last step joins 4 seconds of silence,
    // 8 of noise and these 20 into a 32-second file.
    Synth(dir.File("t.wav"), 20, 44100, 2);
    ASSERT_EQ(adec_test::Run(cmd), 0) << cmd;
    struct Case {
        const char* options;
        bool estimated;
    } cases[] = {{"-V 2 -t", true}, {"-V 6 -t", true}, {"-b 128 -t", false}, {"-V 2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string mp3 = dir.File("x.mp3");
        Lame(wav, mp3, c.options);
        const double decoded = static_cast<double>(Mpg123Pcm(mp3).size()) / 2 / 44100;
        const double audioBytes = static_cast<double>(ReadFile(mp3).size());
        // 64 MiB is far above the size of a 32-second file, so each frame is counted, while a
        // limit of 0 forces sampling. The limit must be set before OpenStream, which works out the
        // figures. Both ways have to meet the same tolerances.
        for (const int64_t limit : {int64_t{64} << 20, int64_t{0}}) {  // frames counted, frames sampled
            SCOPED_TRACE(limit == 0 ? "sampled" : "counted");
            TMp3Stream s;
            ASSERT_TRUE(s.BindDecoder());
            s.SetFullScanLimit(limit);
            ASSERT_EQ(s.OpenStream(mp3.c_str()), adec::mp3::kOk);
            EXPECT_EQ(s.DurationEstimated(), c.estimated);
            EXPECT_EQ(s.IsVbr(), std::string(c.options).find("-t") == std::string::npos);  // a Xing header present
            const double seconds = static_cast<double>(s.FrameCount()) * 1152 / 44100;
            EXPECT_NEAR(seconds, decoded, decoded * 0.02);
            // FrameCount may be off by 2 percent, about 0.64 of 32 seconds. Duration gets one more
            // second because it is cut to whole seconds.
            EXPECT_NEAR(s.Duration(), decoded, decoded * 0.02 + 1);
            const double bitrate = audioBytes * 8 / decoded / 1000;
            EXPECT_NEAR(s.Bitrate(), bitrate, bitrate * 0.03 + 1);
        }
        const TMetaData m = Fill(mp3);
        // The mode reflects the Xing header and not the actual rates, so "-V 2 -t" is reported as
        // constant although its frames vary.
        EXPECT_EQ(m.BitrateMode, std::string(c.options) == "-V 2" ? ADEC_BITRATE_VARIABLE : ADEC_BITRATE_CONSTANT);
        TMetaData viaExport;
        TMetaDataExt ext{};
        // The caller states the size of the extension record before the call. The exported
        // function must then flag the estimate and agree with CAdec on the duration.
        ext.StructSize = sizeof ext;
        ASSERT_EQ(AdecReadMetaData(mp3.c_str(), &viaExport, &ext, nullptr), ADEC_OK);
        EXPECT_EQ(ext.Flags, c.estimated ? uint32_t{ADEC_META_DURATION_ESTIMATED} : 0u);
        EXPECT_EQ(viaExport.Duration, m.Duration);
    }
}
