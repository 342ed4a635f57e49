// The exports that take a path (metadata alone, memory and WAV decodes, UTF-8 tag updates,
// diagnostics): their results against the class's, oggdec's and the system's, file by file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "adec.h"
#include "support/test_support.h"

namespace {

using adec_test::Quote;

// One short piece in every format, made once per run.
class PathExports : public ::testing::Test {
protected:
    // The four encodings are made from one WAV, so the tests can hold them to the same length and
    // title. Every test reads these files, and the tests that change or damage a file work on a
    // copy under a name of their own.
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir();
        const std::string wav = dir_->File("s.wav");
        // Six seconds at 44100 Hz are 264600 frames, or 529200 samples in stereo. The stretch
        // tables further down are worked out from that length, so another length here means new
        // numbers there.
        adec_test::SynthWav(wav, 6, 44100, 2);
        adec_test::EncodeOgg(wav, dir_->File("s.ogg"), 2, "-t Tones -a adec");
        ASSERT_EQ(adec_test::Run("lame --quiet -b 128 --tt Tones " + Quote(wav) + " " + Quote(dir_->File("s.mp3"))), 0);
        ASSERT_EQ(adec_test::Run("ffmpeg -v quiet -i " + Quote(wav) + " -c:a aac -b:a 128k -metadata title=Tones " +
                      Quote(dir_->File("s.m4a"))),
                  0);
        ASSERT_EQ(adec_test::Run("ffmpeg -v quiet -i " + Quote(wav) + " -c:a aac -b:a 128k -f adts " + Quote(dir_->File("s.aac"))),
                  0);
        // Both names end like music files while the contents are not music, so opening works and
        // recognising the format fails. That separates ADEC_E_FORMAT from ADEC_E_OPEN in the
        // failure table.
        adec_test::WriteText(dir_->File("text.mp3"), "not an MPEG stream, only text\n");
        adec_test::WriteFile(dir_->File("junk.m4a"), std::vector<uint8_t>(4096, 0x5A));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string File(const std::string& name) { return dir_->File(name); }
    static std::vector<std::string> Formats() { return {File("s.ogg"), File("s.mp3"), File("s.m4a"), File("s.aac")}; }

    // GoogleTest builds a new fixture object for each test, so the folder must be static to
    // outlive one. Files a test adds therefore stay for the tests after it, which is why their
    // names must not clash.
    static adec_test::TempDir* dir_;
};

adec_test::TempDir* PathExports::dir_ = nullptr;

// Gives the record that the class itself fills, as the yardstick for the exports. A failed Open is
// recorded as a test failure but does not stop the caller.
TMetaData ClassRecord(const std::string& path) {
    CAdec dec;
    TMetaData meta;
    // The record is later compared byte by byte, padding included, so bytes that FillMetaData
    // leaves alone need a known value.
    std::memset(&meta, 0, sizeof meta);
    EXPECT_TRUE(dec.Open(path.c_str())) << path;
    dec.FillMetaData(&meta);
    return meta;
}

// Turns an object into its raw bytes, so that two records can be compared whole. The braces pick
// the constructor from an iterator pair, because pointers cannot become uint8_t elements.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

// The PCM of a memory decode (released here) and its shape.
struct Pcm {
    // The tables expect -1 in neither field, so a call that never writes its error number shows up
    // as a mismatch instead of passing as 0.
    int rc = -1;
    int sysErrno = -1;
    int channels = 0, rate = 0;
    std::vector<int16_t> samples;
};

// Copies the samples and releases the library's buffer at once, so that callers hold a plain
// vector with nothing to free. The block is not initialised here: on failure the null Samples
// pointer must have been written by AdecDecode itself.
Pcm Decode(const std::string& path, uint32_t flags, int32_t first, int32_t seconds) {
    Pcm out;
    TPcmBlock block;
    out.rc = AdecDecode(path.c_str(), flags, first, seconds, nullptr, &block, &out.sysErrno);
    if (out.rc == ADEC_OK) {
        out.channels = block.Channels;
        out.rate = block.SampleRate;
        // FrameCount counts frames and the samples are interleaved, hence the product: two seconds
        // of stereo at 44100 Hz are 88200 frames and 176400 samples.
        out.samples.assign(block.Samples, block.Samples + block.FrameCount * block.Channels);
        FreeBuffer(block.Samples);
    } else {
        EXPECT_EQ(block.Samples, nullptr);
    }
    return out;
}

// A first second of 0 selects the decode of the whole file, any other value the stretch. A decode
// that hands out nothing comes back as an empty vector. Length counts bytes, which ToSamples turns
// into 16-bit samples.
std::vector<int16_t> ClassMemory(const std::string& path, int first, int seconds) {
    CAdec dec;
    EXPECT_TRUE(dec.Open(path.c_str()));
    tDataBlock* block = first == 0 ? dec.DecodeToMemory() : dec.DecodeToMemory_partly(first, seconds);
    std::vector<int16_t> samples;
    if (block != nullptr && block->Data != nullptr) samples = adec_test::ToSamples(block->Data, static_cast<size_t>(block->Length));
    FreeDataBlock(block);
    return samples;
}

// Widens each byte to one UTF-16 unit, which is right for ASCII only. A two-byte UTF-8 letter
// would become two wrong units, so names with such letters are written as u"" literals.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The plain path and the UTF-16 path must lead to the same record, and a path too long for the
// record must not keep the file from being read.
TEST_F(PathExports, MetadataAloneIsTheClassRecordInBothPathForms) {
    for (const auto& path : Formats()) {
        // Left uninitialised: the comparison with the zeroed record of the class holds only if the
        // export sets every byte, padding too.
        TMetaData meta;
        TMetaDataExt ext{};
        // The caller states the size of its extension record before the call.
        ext.StructSize = sizeof ext;
        int err = -1;
        ASSERT_EQ(AdecReadMetaData(path.c_str(), &meta, &ext, &err), ADEC_OK) << path;
        EXPECT_EQ(err, 0);
        const TMetaData expect = ClassRecord(path);
        EXPECT_EQ(Bytes(&meta, sizeof meta), Bytes(&expect, sizeof expect)) << path;
        if (!path.ends_with(".aac")) {
            EXPECT_STREQ(meta.Title, "Tones") << path;  // ADTS from ffmpeg has no tag
        }
        EXPECT_EQ(ext.SourceBitsPerSample, 0);
        EXPECT_EQ(ext.Flags, 0u) << path;  // CBR and headed files: no estimate
    }
    // A non-ASCII name through the UTF-16 form, and a path longer than the record's field.
    const std::string named = File("t\xC3\xB6nes \xE2\x9C\x93.ogg");
    ASSERT_EQ(adec_test::Run("cp " + Quote(File("s.ogg")) + " " + Quote(named)), 0);
    // This literal spells by code point the name that the copy above spells in UTF-8: C3 B6 is
    // U+00F6 and E2 9C 93 is U+2713. The record must give back the UTF-8 bytes.
    std::u16string wide = Utf16(dir_->path()) + u"/t\u00F6nes \u2713.ogg";
    TMetaData meta;
    ASSERT_EQ(AdecReadMetaDataW(reinterpret_cast<const adec_char16*>(wide.c_str()), &meta, nullptr, nullptr), ADEC_OK);
    EXPECT_STREQ(meta.FilePath, named.c_str());
    EXPECT_STREQ(meta.FileName, "t\xC3\xB6nes \xE2\x9C\x93.ogg");
    // Each part of the path stays under the usual limit of 255 bytes for a file name (the last has
    // 204), while the whole path passes 400 bytes. The system can open it, but the record's field
    // cannot hold it.
    const std::string deep = dir_->path() + "/" + std::string(200, 'd') + "/" + std::string(200, 'e') + ".ogg";
    ASSERT_EQ(adec_test::Run("mkdir -p " + Quote(dir_->path() + "/" + std::string(200, 'd')) + " && cp " + Quote(File("s.ogg")) +
                  " " + Quote(deep)),
              0);
    ASSERT_EQ(AdecReadMetaData(deep.c_str(), &meta, nullptr, nullptr), ADEC_OK);
    EXPECT_STREQ(meta.FilePath, "");  // a cut path would name another file
    EXPECT_STREQ(meta.Title, "Tones");
}

// Each bad input goes through three exports, which must agree on the result code and on the errno.
// An errno of 0 goes with files that could be opened but hold no known format.
TEST_F(PathExports, FailuresTellTheirCauseAndTheSystemsReason) {
    // Nothing creates gone.ogg, so following the link ends in ENOENT, the same as for a missing
    // file.
    ASSERT_EQ(::symlink(File("gone.ogg").c_str(), File("dangling.ogg").c_str()), 0);
    ASSERT_EQ(::mkfifo(File("fifo.mp3").c_str(), 0600), 0);
    const std::string unreadable = File("locked.ogg");
    ASSERT_EQ(adec_test::Run("cp " + Quote(File("s.ogg")) + " " + Quote(unreadable) + " && chmod 000 " + Quote(unreadable)), 0);
    struct Case {
        std::string path;
        int rc, sysErrno;
    } cases[] = {
        {File("missing.ogg"), ADEC_E_OPEN, ENOENT},
        {File("dangling.ogg"), ADEC_E_OPEN, ENOENT},
        {dir_->path(), ADEC_E_OPEN, EISDIR},
        {File("s.ogg") + "/x.mp3", ADEC_E_OPEN, ENOTDIR},
        {File("fifo.mp3"), ADEC_E_OPEN, ESPIPE},  // would block the reader
        {"/dev/zero", ADEC_E_OPEN, ESPIPE},       // would never end
        {File("text.mp3"), ADEC_E_FORMAT, 0},
        {File("junk.m4a"), ADEC_E_FORMAT, 0},
        {File("s.wav"), ADEC_E_FORMAT, 0},
    };
    // The vector allows the locked file to be added on a condition, since the superuser passes
    // permission checks and would get no EACCES.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (::geteuid() != 0) all.push_back({unreadable, ADEC_E_OPEN, EACCES});  // root reads anything
    // The failures below are expected, so their messages are switched off. The setting belongs to
    // no single call and outlasts the loop, so it is put back right after it.
    AdecSetDiagnostics(ADEC_DIAGNOSTICS_SILENT, nullptr, nullptr);
    for (const auto& c : all) {
        TMetaData meta;
        // Filled with a pattern other than zero, so that the all-zero check below proves that a
        // failed read clears the whole record.
        std::memset(&meta, 0x55, sizeof meta);
        int err = -1;
        EXPECT_EQ(AdecReadMetaData(c.path.c_str(), &meta, nullptr, &err), c.rc) << c.path;
        EXPECT_EQ(err, c.sysErrno) << c.path;
        EXPECT_EQ(Bytes(&meta, sizeof meta), std::vector<uint8_t>(sizeof meta, 0)) << c.path;
        const Pcm pcm = Decode(c.path, 0, 0, 0);
        EXPECT_EQ(pcm.rc, c.rc) << c.path;
        EXPECT_EQ(pcm.sysErrno, c.sysErrno) << c.path;
        err = -1;
        EXPECT_EQ(AdecDecodeToWav(c.path.c_str(), File("never.wav").c_str(), 0, 0, 0, nullptr, &err), c.rc) << c.path;
        EXPECT_EQ(err, c.sysErrno) << c.path;
        // No case may create the output, not even an empty one. One name serves all the cases,
        // because a file left by an earlier case would fail the check too.
        EXPECT_FALSE(adec_test::FileExists(File("never.wav")));
    }
    AdecSetDiagnostics(ADEC_DIAGNOSTICS_STDERR, nullptr, nullptr);
    TMetaData meta;
    TPcmBlock block;
    // The null pointers refused here are the path, the record, the block and the output. Null for
    // the extension record and the error number is allowed, as the successful calls in the test
    // above show.
    EXPECT_EQ(AdecReadMetaData(nullptr, &meta, nullptr, nullptr), ADEC_E_ARGUMENT);
    EXPECT_EQ(AdecReadMetaData(File("s.ogg").c_str(), nullptr, nullptr, nullptr), ADEC_E_ARGUMENT);
    EXPECT_EQ(AdecDecode(File("s.ogg").c_str(), 0, 0, 0, nullptr, nullptr, nullptr), ADEC_E_ARGUMENT);
    EXPECT_EQ(AdecDecodeW(nullptr, 0, 0, 0, nullptr, &block, nullptr), ADEC_E_ARGUMENT);
    EXPECT_EQ(AdecDecodeToWav(File("s.ogg").c_str(), nullptr, 0, 0, 0, nullptr, nullptr), ADEC_E_ARGUMENT);
    EXPECT_EQ(UpdateFileExA(nullptr, ADEC_FIELD_ALL, nullptr), ADEC_E_ARGUMENT);
}

// The whole decode is first matched against oggdec and then serves as the reference from which the
// expected stretches are cut.
TEST_F(PathExports, EveryChannelDecodeIsOggdecsAndTheStretchesAreItsSlices) {
    const std::string ogg = File("s.ogg");
    const Pcm whole = Decode(ogg, 0, 0, 0);
    ASSERT_EQ(whole.rc, ADEC_OK);
    EXPECT_EQ(whole.channels, 2);
    EXPECT_EQ(whole.rate, 44100);
    EXPECT_EQ(whole.samples, adec_test::OggdecPcm(ogg));
    // Cuts frames out of the whole decode, at two samples a frame. Both ends are held to the size
    // of the decode, so a stretch past the end gives a shorter or empty vector. For frame 176400
    // and 88200 frames it takes samples 352800 to 529200, the end of the file.
    const auto slice = [&](size_t firstFrame, size_t frames) {
        const size_t begin = std::min(whole.samples.size(), firstFrame * 2);
        const size_t end = std::min(whole.samples.size(), begin + frames * 2);
        return std::vector<int16_t>(whole.samples.begin() + static_cast<long>(begin),
                                    whole.samples.begin() + static_cast<long>(end));
    };
    // Seconds are counted from 1, so first 3 skips two whole seconds and starts at frame 2 * 44100
    // = 88200.
    struct Case {
        int32_t first, seconds;
        size_t frameFrom, frames;
    } cases[] = {
        {1, 2, 0, 88200},
        {3, 2, 88200, 88200},
        {5, 10, 176400, 88200},       // reaches past the end: ends with the file
        {1, 48000, 0, 6 * 44100},     // far longer than the file: the whole file
        {1, INT32_MAX, 0, 6 * 44100},
    };
    // The two longest requests test the size arithmetic: 48000 seconds of 16-bit stereo at 44100
    // Hz are 8467200000 bytes, more than 32 bits can hold. They must give the six seconds that
    // exist.
    for (const auto& c : cases) {
        const Pcm part = Decode(ogg, 0, c.first, c.seconds);
        ASSERT_EQ(part.rc, ADEC_OK) << c.first << "," << c.seconds;
        EXPECT_EQ(part.channels, 2);
        EXPECT_EQ(part.samples, slice(c.frameFrom, c.frames)) << c.first << "," << c.seconds;
    }
}

// The memory decodes of the class give one channel, so they are compared with the export under
// ADEC_DECODE_MONO.
TEST_F(PathExports, OneChannelDecodesAreTheClassesForEveryFormat) {
    for (const auto& path : Formats()) {
        const Pcm mono = Decode(path, ADEC_DECODE_MONO, 0, 0);
        ASSERT_EQ(mono.rc, ADEC_OK) << path;
        EXPECT_EQ(mono.channels, 1);
        EXPECT_EQ(mono.rate, 44100);
        EXPECT_EQ(mono.samples, ClassMemory(path, 0, 0)) << path;
        // Second 2 for three seconds covers frames 44100 to 176400, well inside the file, so both
        // sides of the comparison hold samples.
        const Pcm part = Decode(path, ADEC_DECODE_MONO, 2, 3);
        ASSERT_EQ(part.rc, ADEC_OK) << path;
        EXPECT_EQ(part.samples, ClassMemory(path, 2, 3)) << path;
        // A stretch far longer than the file is the whole file (its byte size once overflowed).
        const Pcm huge = Decode(path, ADEC_DECODE_MONO, 1, 48000);
        ASSERT_EQ(huge.rc, ADEC_OK) << path;
        // Seven seconds already reach past the end of the six-second piece, so both requests must
        // stop at the same sample.
        EXPECT_EQ(huge.samples, Decode(path, ADEC_DECODE_MONO, 1, 7).samples) << path;
        // A bound and not an exact length: MP3 and AAC decodes can carry padding from the encoder,
        // so they need not have exactly 264600 samples. The limit is 308700.
        EXPECT_LE(huge.samples.size(), size_t{7 * 44100}) << path;
    }
}

// First and seconds are either both 0, for the whole file, or both at least 1. One of them alone,
// a negative value or the flag 0x80 is an argument error. A start at second 100 is well formed but
// finds no samples in six seconds, so it has another code.
TEST_F(PathExports, RequestsThatAreNoStretchAreRefused) {
    const std::string ogg = File("s.ogg");
    struct Case {
        uint32_t flags;
        int32_t first, seconds;
        int rc;
    } cases[] = {
        {0, 0, 5, ADEC_E_ARGUMENT},  {0, 1, 0, ADEC_E_ARGUMENT}, {0, -1, 2, ADEC_E_ARGUMENT},
        {0, 1, -2, ADEC_E_ARGUMENT}, {0x80, 0, 0, ADEC_E_ARGUMENT},
        {0, 100, 2, ADEC_E_DAMAGED},  // starts after the end: nothing to hand out
        {ADEC_DECODE_MONO, 100, 2, ADEC_E_DAMAGED},
    };
    for (const auto& c : cases) {
        // Decode also checks that each refused request leaves a null sample pointer.
        EXPECT_EQ(Decode(ogg, c.flags, c.first, c.seconds).rc, c.rc) << c.flags << " " << c.first << "," << c.seconds;
    }
}

// Compares whole files, so the headers must agree as well as the samples.
TEST_F(PathExports, WavFilesAreTheClassesByteForByte) {
    for (const auto& path : Formats()) {
        for (const bool mono : {false, true}) {
            const std::string ours = File("ours.wav"), theirs = File("theirs.wav");
            int err = -1;
            ASSERT_EQ(AdecDecodeToWav(path.c_str(), ours.c_str(), mono ? ADEC_DECODE_MONO : 0, 0, 0, nullptr, &err), ADEC_OK)
                << path;
            CAdec dec;
            ASSERT_TRUE(dec.Open(path.c_str()));
            mono ? dec.DecodeToFile_Mono(theirs.c_str()) : dec.DecodeToFile(theirs.c_str());
            // The decoder object is still alive at this point, so the class must have completed
            // its file by the time the call returns, not in its destructor.
            EXPECT_EQ(adec_test::ReadFile(ours), adec_test::ReadFile(theirs)) << path << (mono ? " mono" : "");
        }
    }
    // A stretch: the 44-byte header and the stretch's PCM.
    const std::string part = File("part.wav");
    ASSERT_EQ(AdecDecodeToWav(File("s.ogg").c_str(), part.c_str(), 0, 2, 3, nullptr, nullptr), ADEC_OK);
    const auto bytes = adec_test::ReadFile(part);
    // Must come before the subtraction below: the size is unsigned, and a file shorter than the
    // header would wrap around to a huge count.
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(adec_test::ToSamples(bytes.data() + 44, bytes.size() - 44), Decode(File("s.ogg"), 0, 2, 3).samples);
    // soxi -c prints the channels and soxi -s the samples per channel: 3 * 44100 = 132300.
    EXPECT_EQ(adec_test::RunCapture("soxi -c " + Quote(part) + " && soxi -s " + Quote(part)), "2\n132300\n");
}

// Covers three promises in turn: the input is not overwritten under another name, a failed write
// reports the errno, and a finished file takes the place of an old one.
TEST_F(PathExports, WavOutputsNeverHarmTheInputOrLeaveAPartialFile) {
    const std::string in = File("keep.ogg");
    ASSERT_EQ(adec_test::Run("cp " + Quote(File("s.ogg")) + " " + Quote(in)), 0);
    const auto original = adec_test::ReadFile(in);
    ASSERT_EQ(::symlink(in.c_str(), File("alias.wav").c_str()), 0);
    // A hard link has no target to resolve, so comparing path texts would not reveal it. The
    // export must recognise the file itself.
    ASSERT_EQ(::link(in.c_str(), File("hard.wav").c_str()), 0);
    for (const char* out : {"keep.ogg", "alias.wav", "hard.wav"}) {
        int err = -1;
        EXPECT_EQ(AdecDecodeToWav(in.c_str(), File(out).c_str(), 0, 0, 0, nullptr, &err), ADEC_E_SAME_FILE) << out;
        // Checked after every attempt, since an output opened for writing before the comparison
        // would already have emptied the input.
        EXPECT_EQ(adec_test::ReadFile(in), original) << out;
    }
    // The first path fails because its folder does not exist. The second, /dev/full, can be opened
    // but answers each write with ENOSPC, which tests the write itself.
    struct Case {
        std::string out;
        int sysErrno;
    } cases[] = {{File("no/such/folder.wav"), ENOENT}, {"/dev/full", ENOSPC}};
    for (const auto& c : cases) {
        int err = -1;
        EXPECT_EQ(AdecDecodeToWav(in.c_str(), c.out.c_str(), 0, 0, 0, nullptr, &err), ADEC_E_WRITE) << c.out;
        EXPECT_EQ(err, c.sysErrno) << c.out;
    }
    // An existing output is replaced whole, keeps its permission bits, and no temporary file stays.
    const std::string out = File("out") + "/x.wav";
    // Mode 640 differs from what a new file gets under the usual umask, so finding it afterwards
    // shows that the bits were carried over.
    ASSERT_EQ(adec_test::Run("mkdir " + Quote(File("out")) + " && echo old > " + Quote(out) + " && chmod 640 " + Quote(out)), 0);
    ASSERT_EQ(AdecDecodeToWav(in.c_str(), out.c_str(), ADEC_DECODE_MONO, 0, 0, nullptr, nullptr), ADEC_OK);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // ls -A lists hidden names too, so a temporary file left in this folder would show up here.
    EXPECT_EQ(adec_test::RunCapture("ls -A " + Quote(File("out"))), "x.wav\n");
    EXPECT_EQ(adec_test::RunCapture("soxi -c " + Quote(out)), "1\n");
    // A pipe is written straight through.
    EXPECT_EQ(adec_test::RunCapture("cat " + Quote(File("out")) + "/x.wav | wc -c"),
              adec_test::RunCapture("wc -c < " + Quote(out)));
}

// Two identical copies get the same change, one through the UTF-8 record and one through the
// UTF-16 record. Equal files afterwards mean that both ways wrote the same tag bytes.
TEST_F(PathExports, Utf8TagUpdatesWriteWhatTheWideOnesWrite) {
    for (const auto& path : Formats()) {
        const std::string ext = path.substr(path.rfind('.'));
        const std::string narrow = File("narrow" + ext), wide = File("wide" + ext);
        ASSERT_EQ(adec_test::Run("cp " + Quote(path) + " " + Quote(narrow) + " && cp " + Quote(path) + " " + Quote(wide)), 0);
        TMetaData meta;
        std::memset(&meta, 0, sizeof meta);
        std::strcpy(meta.FilePath, narrow.c_str());
        std::strcpy(meta.Title, "Caf\xC3\xA9 \xE2\x99\xAB");
        // Set in the record but left out of the first mask, so it must not reach the file until
        // the update without a mask.
        std::strcpy(meta.Artist, "Ana");
        meta.Year = 1999;
        meta.Track = 8;
        int err = -1;
        ASSERT_EQ(UpdateFileExA(&meta, ADEC_FIELD_TITLE | ADEC_FIELD_YEAR | ADEC_FIELD_TRACK, &err), ADEC_OK) << path;
        EXPECT_EQ(err, 0);
        TMetaDataW w;
        std::memset(&w, 0, sizeof w);
        const std::u16string widePath = Utf16(wide), title = u"Caf\u00E9 \u266B";
        // One unit more than the length is copied to bring the terminating zero along, at two
        // bytes a unit.
        std::memcpy(w.FilePath, widePath.c_str(), (widePath.size() + 1) * 2);
        std::memcpy(w.Title, title.c_str(), (title.size() + 1) * 2);
        w.Year = 1999;
        w.Track = 8;
        ASSERT_EQ(UpdateFileEx(&w, ADEC_FIELD_TITLE | ADEC_FIELD_YEAR | ADEC_FIELD_TRACK), 0) << path;
        EXPECT_EQ(adec_test::ReadFile(narrow), adec_test::ReadFile(wide)) << path;
        EXPECT_STREQ(ClassRecord(narrow).Title, "Caf\xC3\xA9 \xE2\x99\xAB");
        // The artist must still be what the source file has: "adec" in the Ogg file, which was
        // encoded with that tag.
        EXPECT_STREQ(ClassRecord(narrow).Artist, ClassRecord(path).Artist) << path;  // not in the mask
        std::strcpy(meta.FilePath, narrow.c_str());
        // This call takes no mask, so the artist that the first update left out is now written.
        EXPECT_EQ(UpdateFileA(&meta), 0) << path;
        EXPECT_STREQ(ClassRecord(narrow).Artist, "Ana") << path;
    }
}

// An update that fails must name the cause and leave the file as it was. The hard link is made
// first, because the number of names is what makes the third case fail.
TEST_F(PathExports, Utf8TagUpdateFailuresSayWhy) {
    const std::string linked = File("linked.mp3");
    ASSERT_EQ(adec_test::Run("cp " + Quote(File("s.mp3")) + " " + Quote(linked) + " && ln " + Quote(linked) + " " +
                  Quote(File("other-name.mp3"))),
              0);
    const auto before = adec_test::ReadFile(linked);
    struct Case {
        std::string path;
        int rc, sysErrno;
    } cases[] = {
        {File("missing.mp3"), ADEC_E_OPEN, ENOENT},
        {File("text.mp3"), ADEC_E_FORMAT, 0},
        {linked, ADEC_E_WRITE, EMLINK},  // a longer tag needs a new file, which would cut the other link off
    };
    for (const auto& c : cases) {
        TMetaData meta;
        std::memset(&meta, 0, sizeof meta);
        std::strcpy(meta.FilePath, c.path.c_str());
        // The title grows from the five letters of "Tones" to 120, so the new tag needs more room
        // than the old one.
        std::memset(meta.Title, 'x', 120);
        int err = -1;
        EXPECT_EQ(UpdateFileExA(&meta, ADEC_FIELD_TITLE, &err), c.rc) << c.path;
        EXPECT_EQ(err, c.sysErrno) << c.path;
    }
    EXPECT_EQ(adec_test::ReadFile(linked), before);
}

// What the callback received. The three lists grow together, so one index stands for one message
// in all of them.
struct Seen {
    std::vector<std::string> paths, messages;
    std::vector<int> codes;
};

// The context is the Seen object given to AdecSetDiagnostics, which must live as long as the
// callback is set. Path and message are copied at once, so nothing here relies on the library's
// strings after the call.
void Collect(void* context, const char* path, int code, const char* message) {
    auto* seen = static_cast<Seen*>(context);
    seen->paths.emplace_back(path);
    seen->codes.push_back(code);
    seen->messages.emplace_back(message);
}

// Goes through the three destinations in turn with the same broken file. The line captured from
// standard error first is later the expected text for the callback.
TEST_F(PathExports, DiagnosticsGoWhereTheHostSays) {
    const std::string junk = File("junk.m4a"), junkOgg = File("junk.ogg");
    ASSERT_EQ(adec_test::Run("cp " + Quote(junk) + " " + Quote(junkOgg)), 0);
    TMetaData meta;
    // The default: the library's own line on standard error.
    testing::internal::CaptureStderr();
    AdecReadMetaData(junk.c_str(), &meta, nullptr, nullptr);
    const std::string line = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    Seen seen;
    ASSERT_EQ(AdecSetDiagnostics(ADEC_DIAGNOSTICS_CALLBACK, Collect, &seen), ADEC_OK);
    // This capture spans the callback part and the silent part. It must end up empty, as neither
    // may write to standard error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(AdecReadMetaData(junk.c_str(), &meta, nullptr, nullptr), ADEC_E_FORMAT);
    tDataBlock block{};
    // Filled in only now, because the failed read just above has cleared the whole record, the
    // path included.
    std::strcpy(meta.FilePath, junk.c_str());
    EXPECT_EQ(ProcessFile(&meta, &block), 1);
    CAdec dec;  // the class's own calls name no path
    // Open accepts the junk under an .ogg name, and the failure comes with the decode. That gives
    // a message from a class method.
    ASSERT_TRUE(dec.Open(junkOgg.c_str()));
    EXPECT_EQ(dec.DecodeToMemory(), nullptr);
    ASSERT_EQ(AdecSetDiagnostics(ADEC_DIAGNOSTICS_SILENT, nullptr, nullptr), ADEC_OK);
    AdecReadMetaData(junk.c_str(), &meta, nullptr, nullptr);
    EXPECT_EQ(dec.DecodeToMemory(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // One message each from the metadata read, ProcessFile and the decode of the class. The two
    // calls made while silent must add none.
    ASSERT_EQ(seen.codes.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seen.paths[i], junk);
        EXPECT_EQ(seen.codes[i], ADEC_E_FORMAT);
        // The callback gets the message without a line end, while the line on standard error has
        // one, so it is added before comparing.
        EXPECT_EQ(seen.messages[i] + "\n", line);
    }
    EXPECT_EQ(seen.paths[2], "");
    EXPECT_EQ(seen.codes[2], ADEC_E_FORMAT);
    EXPECT_EQ(seen.messages[2], "ERROR: Failed to open input as vorbis");
    // A callback mode without a function is refused, and so is an unknown mode, even with a
    // function.
    EXPECT_EQ(AdecSetDiagnostics(ADEC_DIAGNOSTICS_CALLBACK, nullptr, nullptr), ADEC_E_ARGUMENT);
    EXPECT_EQ(AdecSetDiagnostics(7, Collect, &seen), ADEC_E_ARGUMENT);
    // Puts the default back for the tests that follow. The callback's context, a local of this
    // test, must not remain in use after it.
    ASSERT_EQ(AdecSetDiagnostics(ADEC_DIAGNOSTICS_STDERR, nullptr, nullptr), ADEC_OK);
}

}  // namespace
