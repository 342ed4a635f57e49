// ProcessFileA and ProcessFileEx end to end on Ogg files: results against the indexer run
// on oggdec's decode, both entry points alike, failures that write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adec.h"
#include "facade/quality.h"
#include "indexer/indexator.h"
#include "support/indexer_pairs.h"
#include "support/test_support.h"

namespace {

// The first value is the stretch to analyse in milliseconds, the second the span of start offsets
// and the third the frame length. 3000 / 100 gives 30 start offsets, and 45000 + 3000 ms makes the
// 48 s of audio that the tests below count with.
constexpr TIndexParams kTypical{45000, 3000, 100, 15000};

// Music-like sound for the indexer: two sweeping tones, noise and a slow tremolo.
void MakeOgg(const std::string& ogg, double seconds, int rate, const std::string& tags = "") {
    const std::string wav = ogg + ".wav";
    // The -R option makes sox repeatable, so the noise is the same on each run. The -n option
    // stands for no input file, as the sound is synthesised.
    const std::string cmd = "sox -R -n -r " + std::to_string(rate) + " -c 2 -b 16 " + adec_test::Quote(wav) +
                            " synth " + std::to_string(seconds) +
                            " sine 150-900 sine 1000-2500 pinknoise tremolo 0.37 60 gain -8 2>/dev/null";
    // A failed ASSERT only returns from this helper, which is why its result type has to be void.
    ASSERT_EQ(adec_test::Run(cmd), 0) << cmd;
    adec_test::EncodeOgg(wav, ogg, 3, tags);
}

// The three Ogg files are made once for the whole suite and shared, so a test must not change
// them. The path helpers read dir_ and work only between set-up and tear-down.
class IndexExports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory must exist first, as Long, Short and HighRate build their paths from it.
        dir_ = new adec_test::TempDir;
        MakeOgg(Long(), 50, 44100, "-t 'Café ☃ naïve' -a 'Ærøskøbing' -l 'Über' -G 'Musique' -d 2024 -N 7");
        MakeOgg(Short(), 14, 44100);
        MakeOgg(HighRate(), 4, 88200);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Long() { return dir_->File("long.ogg"); }
    static std::string Short() { return dir_->File("short.ogg"); }
    static std::string HighRate() { return dir_->File("high.ogg"); }

    static adec_test::TempDir* dir_;
};
adec_test::TempDir* IndexExports::dir_ = nullptr;

TMetaData Narrow(const std::string& path) {
    TMetaData m;
    std::memset(&m, 0, sizeof m);
    std::strncpy(m.FilePath, path.c_str(), sizeof m.FilePath - 1);
    return m;
}

// Unlike Narrow, this fills the record with a marker byte, so a test can tell written fields from
// untouched ones. The path field is zeroed afterwards, since memcpy copies no terminator, and the
// path must be shorter than the field.
TMetaDataW Wide(const std::u16string& path) {
    TMetaDataW m;
    std::memset(&m, 0xA5, sizeof m);  // fields outside the copy table must keep this
    std::memset(m.FilePath, 0, sizeof m.FilePath);
    std::memcpy(m.FilePath, path.data(), path.size() * sizeof(char16_t));
    return m;
}

// Widens byte by byte, which is right for ASCII only. A UTF-8 letter of two bytes would become two
// wrong UTF-16 units.
std::u16string U16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// The outputs of one call, released at the end of the scope.
struct Outputs {
    // The count -7 and the null pointers mark outputs that no call has written, and Untouched
    // looks for exactly these. The destructor may run on them as they are, because FreeBuffer
    // accepts null.
    TFrameValues values{-7, nullptr, nullptr};
    TCodeList envelope{-7, nullptr}, feature{-7, nullptr};
    ~Outputs() {
        FreeBuffer(values.Band1Values);
        FreeBuffer(values.Band2Values);
        FreeBuffer(envelope.Items);
        FreeBuffer(feature.Items);
    }
    bool Untouched() const {
        return values.Count == -7 && values.Band1Values == nullptr && values.Band2Values == nullptr &&
               envelope.Count == -7 && envelope.Items == nullptr && feature.Count == -7 && feature.Items == nullptr;
    }
    // Needs the outputs of a successful call. With the initial count of -7 the end of the range
    // would lie before its start.
    static std::vector<int32_t> Of(const int32_t* p, int32_t n) { return {p, p + n}; }
    std::vector<int32_t> Band1() const { return Of(values.Band1Values, values.Count); }
    std::vector<int32_t> Band2() const { return Of(values.Band2Values, values.Count); }
    std::vector<int32_t> Features() const { return Of(feature.Items, feature.Count); }
    std::vector<int32_t> Envelope() const { return Of(envelope.Items, envelope.Count); }
};

// When meta is given, the call uses the path inside it and ignores the path argument, so the two
// should name the same file. The envelope list goes in third and the feature list fourth, an order
// that the tests rely on.
int RunA(const std::string& path, Outputs& out, TMetaData* meta = nullptr, TIndexParams params = kTypical) {
    TMetaData local = Narrow(path);
    return ProcessFileA(meta != nullptr ? meta : &local, &out.values, &out.envelope, &out.feature, &params);
}

// The record is taken by reference, so the caller can check what the call wrote into it or left
// alone.
int RunEx(TMetaDataW& meta, Outputs& out, TIndexParams params = kTypical) {
    return ProcessFileEx(&meta, &out.values, &out.envelope, &out.feature, &params);
}

TEST_F(IndexExports, ResultsAreThoseOfTheIndexerOnTheFirst48Seconds) {
    Outputs out;
    TMetaData meta = Narrow(Long());
    ASSERT_EQ(RunA(Long(), out, &meta), 0);

    // The same analysis on oggdec's decode of the first 48 s, down-mixed to one channel.
    const auto stereo = adec_test::OggdecPcm(Long());
    // 48 s of stereo at 44100 Hz are 4,233,600 interleaved samples. The loop below reads that many
    // without a further check.
    ASSERT_GE(stereo.size(), 2u * 48 * 44100);
    std::vector<uint8_t> mono;
    for (size_t i = 0; i < 2u * 48 * 44100; i += 2) {
        // The same rounding as in the library's own down-mix is needed, as a difference of one
        // step could change the codes.
        const auto s = static_cast<int16_t>((stereo[i] + stereo[i + 1]) >> 1);
        // The indexer takes bytes, low byte first: a sample of -2 goes in as FE FF.
        mono.push_back(static_cast<uint8_t>(s & 0xFF));
        mono.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    // One channel of 16 bits makes 2 bytes per sample, and 44100 * 2 = 88200 bytes per second.
    TPcmFormat format{1, 1, 44100, 88200, 2, 16, 0};
    adec::indexer::TVesk_Indexator idx;
    ASSERT_EQ(idx.Process(mono.data(), static_cast<int>(mono.size()), &format), 0);
    // The two bands may end with different frame counts. The output has a single count for both,
    // so the shorter one decides and the longer band is cut to it.
    const int frames = std::min(idx.Analyzer(1).FrameCount(), idx.Analyzer(2).FrameCount());
    EXPECT_EQ(out.values.Count, frames);
    // 48 s in frames of 100 ms are 480 frames, and the bound allows for one fewer.
    EXPECT_GE(frames, 479);
    EXPECT_EQ(out.Band1(), std::vector<int32_t>(idx.Analyzer(1).Features().begin(),
                                                idx.Analyzer(1).Features().begin() + frames));
    EXPECT_EQ(out.Band2(), std::vector<int32_t>(idx.Analyzer(2).Features().begin(),
                                                idx.Analyzer(2).Features().begin() + frames));
    // The fourth argument receives list 1, the third list 2.
    EXPECT_EQ(out.Features(), adec_test::IndexerPairs(idx, 1));
    EXPECT_EQ(out.Envelope(), adec_test::IndexerPairs(idx, 2));

    // Codes from all 30 start offsets.
    std::vector<bool> offsets(30, false);
    // The lists are flat pairs with the code at the odd positions, hence the start at 1 and the
    // step of 2. The remainder by 30 is the start offset, so a code of 61 belongs to offset 1.
    for (int32_t i = 1; i < out.feature.Count; i += 2) offsets[static_cast<size_t>(out.feature.Items[i] % 30)] = true;
    EXPECT_EQ(std::count(offsets.begin(), offsets.end(), true), 30);

    EXPECT_EQ(meta.CodecType, ADEC_CODEC_OGG);
    // The class is worked out again from a copy with the field cleared, so the stored result
    // cannot influence the check.
    TMetaData classified = meta;
    classified.QualityClass = 0;
    EXPECT_EQ(meta.QualityClass, adec::facade::ClassifyQuality(&classified));
    EXPECT_STREQ(meta.FilePath, Long().c_str());
}

TEST_F(IndexExports, AStretchLongerThanTheFileIsTheFile) {
    // 50 s: a stretch of 53 s or more is the whole file, however long (its byte size once overflowed).
    Outputs whole;
    // 50000 + 3000 ms asks for 53 s, more than the 50 s in the file, so this run already covers
    // all of it and serves as the reference.
    ASSERT_EQ(RunA(Long(), whole, nullptr, {50000, 3000, 100, 15000}), 0);
    // At 88200 bytes per second for one channel, 48000000 ms come to 4,233,600,000 bytes, too many
    // for a signed 32-bit count. The last value would overflow as soon as 3000 was added to it in
    // 32 bits.
    for (const int32_t analysisMs : {60000, 10000000, 48000000, 0x7FFFFFFF}) {
        Outputs out;
        ASSERT_EQ(RunA(Long(), out, nullptr, {analysisMs, 3000, 100, 15000}), 0) << analysisMs;
        EXPECT_EQ(out.Band1(), whole.Band1()) << analysisMs;
        EXPECT_EQ(out.Features(), whole.Features()) << analysisMs;
        EXPECT_EQ(out.Envelope(), whole.Envelope()) << analysisMs;
    }
}

TEST_F(IndexExports, WideAndNarrowEntriesAgree) {
    Outputs a, ex;
    TMetaData narrow = Narrow(Long());
    ASSERT_EQ(RunA(Long(), a, &narrow), 0);
    TMetaDataW wide = Wide(U16(Long()));
    ASSERT_EQ(RunEx(wide, ex), 0);
    EXPECT_EQ(a.Band1(), ex.Band1());
    EXPECT_EQ(a.Band2(), ex.Band2());
    EXPECT_EQ(a.Features(), ex.Features());
    EXPECT_EQ(a.Envelope(), ex.Envelope());

    // Non-ASCII tags arrive as UTF-16; the other fields as the copy table has them.
    EXPECT_EQ(std::u16string(wide.Title), u"Café ☃ naïve");
    EXPECT_EQ(std::u16string(wide.Artist), u"Ærøskøbing");
    EXPECT_EQ(std::u16string(wide.Album), u"Über");
    EXPECT_EQ(std::u16string(wide.Genre), u"Musique");
    EXPECT_EQ(std::u16string(wide.FormatName), U16(narrow.FormatName));
    // The wide record keeps only the low 16 bits of the year and the bitrate. A year such as 2024
    // fits and comes through unchanged.
    EXPECT_EQ(wide.Year, static_cast<int16_t>(narrow.Year & 0xFFFF));
    EXPECT_EQ(wide.Year, 2024);
    EXPECT_EQ(wide.Track, narrow.Track);
    EXPECT_EQ(wide.Duration, narrow.Duration);
    EXPECT_EQ(wide.FileSize, narrow.FileSize);
    EXPECT_EQ(wide.CodecType, narrow.CodecType);
    EXPECT_EQ(wide.Bitrate, static_cast<int16_t>(narrow.Bitrate & 0xFFFF));
    EXPECT_EQ(wide.BitrateMode, narrow.BitrateMode);
    EXPECT_EQ(wide.Channels, narrow.Channels);
    EXPECT_EQ(wide.SampleRate, 44100);
    EXPECT_EQ(wide.BitsPerSample, 16);
    EXPECT_EQ(wide.QualityClass, narrow.QualityClass);
    // The equality above would also hold if neither entry had set a class, so this rules out zero.
    EXPECT_NE(wide.QualityClass, 0);
    EXPECT_EQ(std::u16string(wide.FilePath), U16(Long()));
    // The padding is outside the copy table and must still hold the marker byte that Wide put
    // there.
    for (uint8_t b : wide.Padding3) EXPECT_EQ(b, 0xA5);
}

TEST_F(IndexExports, AShortFileFailsAndWritesNoOutputs) {
    Outputs a, ex;
    TMetaData narrow = Narrow(Short());
    const int rc = RunA(Short(), a, &narrow);
    // Either code is accepted for the 14 s file, but the wide entry must return the same one
    // further down.
    EXPECT_TRUE(rc == 12 || rc == 13) << rc;
    EXPECT_TRUE(a.Untouched());
    EXPECT_EQ(narrow.SampleRate, 44100);  // the metadata step and the class are kept
    EXPECT_NE(narrow.QualityClass, 0);

    TMetaDataW wide = Wide(U16(Short()));
    const TMetaDataW before = wide;
    EXPECT_EQ(RunEx(wide, ex), rc);
    EXPECT_TRUE(ex.Untouched());
    // The wide entry differs from the narrow one here: after a failure its record is unchanged
    // byte for byte, so the metadata found on the way does not reach the caller.
    EXPECT_EQ(std::memcmp(&wide, &before, sizeof wide), 0);
}

TEST_F(IndexExports, ARateWithoutFiltersGivesSilentBands) {
    Outputs a, ex;
    // This file lasts 4 s, less than the 14 s one that ends in 12 or 13, yet the code is 121, so
    // the unsupported rate is reported ahead of the short length.
    EXPECT_EQ(RunA(HighRate(), a), 121);
    TMetaDataW wide = Wide(U16(HighRate()));
    EXPECT_EQ(RunEx(wide, ex), 121);
    EXPECT_TRUE(a.Untouched());
    EXPECT_TRUE(ex.Untouched());
}

TEST_F(IndexExports, NoStartOffsetsGiveEmptyListsAndFrameValues) {
    Outputs out;
    // 99 is just below the frame length of 100, so the whole-number division 99 / 100 gives no
    // start offset. The call still succeeds.
    ASSERT_EQ(RunA(Long(), out, nullptr, {45000, 99, 100, 15000}), 0);
    EXPECT_EQ(out.feature.Count, 0);
    EXPECT_EQ(out.envelope.Count, 0);
    // An empty list comes with a real pointer, which tells it apart from an output that was not
    // written. It still has to be released, as Outputs does.
    EXPECT_NE(out.feature.Items, nullptr);
    EXPECT_NE(out.envelope.Items, nullptr);
    // 45 s in frames of 100 ms are about 450, so the frame values do not depend on there being
    // start offsets.
    EXPECT_GT(out.values.Count, 400);  // 45 s decoded
}

TEST_F(IndexExports, RefusedCallsWriteNothing) {
    // A frame length of 0: refused before anything is read or written.
    Outputs out;
    TMetaData meta = Narrow(Long());
    const TMetaData before = meta;
    // A frame length of 0 cannot divide the stretch into frames, so the parameters must be checked
    // ahead of any work on the record.
    EXPECT_EQ(RunA(Long(), out, &meta, {45000, 3000, 0, 15000}), 1);
    EXPECT_EQ(std::memcmp(&meta, &before, sizeof meta), 0);
    TMetaDataW wide = Wide(U16(Long()));
    const TMetaDataW wideBefore = wide;
    // The refused calls share one Outputs, so the single Untouched check further down covers them
    // together.
    EXPECT_EQ(RunEx(wide, out, {45000, 3000, 0, 15000}), 1);
    EXPECT_EQ(std::memcmp(&wide, &wideBefore, sizeof wide), 0);

    // Missing and unreadable files, a wide path too long for a narrow one.
    const std::string text = dir_->File("notes.ogg");
    adec_test::WriteText(text, "not audio at all");
    EXPECT_EQ(RunA(dir_->File("missing.ogg"), out), 1);
    EXPECT_EQ(RunA(text, out), 1);
    TMetaDataW missing = Wide(U16(dir_->File("missing.ogg")));
    EXPECT_EQ(RunEx(missing, out), 1);
    // The path has 304 characters, which fits the wide field but not the narrow one.
    TMetaDataW longPath = Wide(std::u16string(300, u'a') + u".ogg");
    EXPECT_EQ(RunEx(longPath, out), 1);
    EXPECT_TRUE(out.Untouched());

    TIndexParams params = kTypical;
    // A null record or null parameters must be refused with the same code 1, before either is
    // read.
    EXPECT_EQ(ProcessFileA(nullptr, &out.values, &out.envelope, &out.feature, &params), 1);
    EXPECT_EQ(ProcessFileEx(&wide, &out.values, &out.envelope, &out.feature, nullptr), 1);
}

}  // namespace
