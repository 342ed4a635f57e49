// Tags written by adec into FLAC in Ogg, read back by mutagen and checked against flac: the
// mapping header (with its count of header packets), every other metadata block and the audio
// packets stay byte for byte, the audio pages change at most in sequence numbers and checksums,
// and flac decodes the same PCM. Tags written by mutagen are read back by adec; damaged header
// packets give 2 and leave the file as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "flac_fixtures.h"
#include "support/ogg_test_pages.h"

namespace {

using adec_test::Quote;
using Packets = std::vector<std::vector<uint8_t>>;

std::string Py(const std::string& script, const std::string& path) { return adec_test::PythonOutput(script, Quote(path)); }

// The vendor and every comment as mutagen reads them, one a line.
std::string MutagenComments(const std::string& path) {
    return Py("import sys, mutagen.oggflac as m\nx = m.OggFLAC(sys.argv[1])\nprint(x.tags.vendor)\n"
              "for k, v in x.tags: print(k + '=' + v)\n",
              path);
}

// Lines whose key is not one of the record's (compared without regard to case).
std::string OtherLines(const std::string& lines) {
    static const char* const kKeys[] = {"TITLE=", "ARTIST=", "ALBUM=", "GENRE=", "DATE=", "TRACKNUMBER=", "COMPOSER="};
    std::string out;
    for (size_t at = 0, end; at < lines.size(); at = end + 1) {
        end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(at, end - at);
        bool record = false;
        for (const char* key : kKeys) record |= strncasecmp(line.c_str(), key, std::strlen(key)) == 0;
        if (!record) out += line + "\n";
    }
    return out;
}

std::vector<int16_t> FlacPcm(const std::string& path) { return adec_flac_test::ReferencePcm(path, 16); }

// The header packets after the mapping header: as it counts them, or up to the block flagged
// last when it counts 0.
size_t HeaderCount(const Packets& packets) {
    const size_t stated = size_t{packets[0][7]} << 8 | packets[0][8];
    size_t n = 1;
    while (stated == 0 && n < packets.size() && (packets[n][0] & 0x80) == 0) ++n;
    return stated != 0 ? stated : n;
}

uint32_t Be24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

// The number of pages up to the one on which the last header packet ends.
size_t HeaderPages(const std::vector<adec_test::Page>& pages, size_t headerPackets) {
    size_t ended = 0, i = 0;
    while (i < pages.size() && ended < headerPackets) {
        for (uint8_t v : pages[i].segments) ended += v < 255;
        ++i;
    }
    return i;
}

// Everything but the comment block is as it was, the block is well formed, and the audio pages
// follow on with their bodies, lacing, granule positions and flags kept.
void ExpectOnlyTheCommentBlockChanged(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    const auto pb = adec_test::ReadPages(before), pa = adec_test::ReadPages(after);
    const Packets ob = adec_test::ReadPackets(pb), oa = adec_test::ReadPackets(pa);
    ASSERT_GT(ob.size(), 2u);
    ASSERT_EQ(oa.size(), ob.size());
    const size_t headers = 1 + HeaderCount(ob);
    EXPECT_EQ(oa[0], ob[0]) << "the mapping header (header count, STREAMINFO) changed";
    const auto& comment = oa[1];
    ASSERT_GE(comment.size(), 4u);
    EXPECT_EQ(comment[0] & 0x7F, 4);
    EXPECT_EQ((comment[0] & 0x80) != 0, headers == 2) << "the last-block flag";
    EXPECT_EQ(Be24(&comment[1]), comment.size() - 4);
    for (size_t i = 2; i < ob.size(); ++i) EXPECT_TRUE(oa[i] == ob[i]) << "packet " << i << " changed";

    const size_t hb = HeaderPages(pb, headers), ha = HeaderPages(pa, headers);
    ASSERT_EQ(pa.size() - ha, pb.size() - hb);
    for (size_t i = 0; i < pa.size(); ++i) EXPECT_EQ(pa[i].sequence, i);
    for (size_t i = 0; i < pb.size() - hb; ++i) {
        const auto &b = pb[hb + i], &a = pa[ha + i];
        EXPECT_TRUE(a.body == b.body && a.segments == b.segments) << "audio page " << i;
        EXPECT_EQ(a.granule, b.granule);
        EXPECT_EQ(a.flags, b.flags);
    }
    std::vector<uint8_t> refreshed = after;
    adec_test::RefreshChecksums(refreshed);
    EXPECT_TRUE(refreshed == after) << "a page's checksum does not hold";
}

TMetaData NewTags(const std::string& path) {
    TMetaData m{};
    std::strncpy(m.FilePath, path.c_str(), sizeof m.FilePath - 1);
    std::strcpy(m.Title, "New title \xc3\xa9");
    std::strcpy(m.Artist, "New artist");
    std::strcpy(m.Album, "New album");
    std::strcpy(m.Genre, "Ambient");
    std::strcpy(m.Composer, "New composer");
    m.Year = 2020;
    m.Track = 11;
    return m;
}

class FlacOggTags : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir;
        const std::string wav = dir_->File("a.wav");
        adec_flac_test::SynthWav(wav, 2.5, 44100, 2, 16);
        Run("ffmpeg -v quiet -f lavfi -i color=red:s=16x16 -frames:v 1 " + Quote(dir_->File("cover.png")));
        // flac lays out a SEEKTABLE, the PICTURE and PADDING after the comments, each on a page
        Run("flac -s -f --ogg -T TITLE=Old -T ARTIST=Someone -T DATE=2005-03-01 -T TRACKNUMBER=7/12"
            " -T 'REPLAYGAIN_TRACK_GAIN=-3.1 dB' -T CUSTOM=keep --picture=" +
            Quote("3||Cover||" + dir_->File("cover.png")) + " -o " + Quote(dir_->File("flac.oga")) + " " + Quote(wav));
        // ffmpeg writes the comment block alone, flagged last
        Run("ffmpeg -v quiet -i " + Quote(wav) + " -c:a flac -f ogg -metadata title=Old -metadata artist=Someone"
            " -metadata date=2005-03-01 -metadata track=7/12 -metadata custom=keep " + Quote(dir_->File("ffmpeg.oga")));
        // a mapping header that does not count its header packets (0): the last flag ends them
        auto bytes = adec_test::ReadFile(dir_->File("flac.oga"));
        bytes[27 + 1 + 7] = bytes[27 + 1 + 8] = 0;
        adec_test::RefreshChecksums(bytes);
        adec_test::WriteFile(dir_->File("uncounted.oga"), bytes);
    }
    static void TearDownTestSuite() { delete dir_; }
    static void Run(const std::string& cmd) { ASSERT_EQ(adec_test::Run(cmd), 0) << cmd; }
    static std::string Copy(const std::string& source, const std::string& name) {
        const std::string path = dir_->File(name);
        adec_test::WriteFile(path, adec_test::ReadFile(dir_->File(source)));
        return path;
    }

    static inline adec_test::TempDir* dir_ = nullptr;
};

TEST_F(FlacOggTags, WrittenTagsReadBackAndTheRestStays) {
    for (const char* source : {"flac.oga", "ffmpeg.oga", "uncounted.oga"}) {
        SCOPED_TRACE(source);
        const std::string path = Copy(source, std::string("all-") + source);
        const auto before = adec_test::ReadFile(path);
        const std::string oldComments = MutagenComments(path);
        const auto pcm = FlacPcm(path);
        const TMetaData tags = NewTags(path);
        ASSERT_EQ(UpdateFileA(&tags), 0);

        const auto after = adec_test::ReadFile(path);
        ExpectOnlyTheCommentBlockChanged(before, after);
        // the record's keys lead in their order, the vendor and the other comments follow as they were
        const std::string comments = MutagenComments(path);
        const std::string vendor = oldComments.substr(0, oldComments.find('\n') + 1);
        EXPECT_EQ(comments, vendor +
                                "TITLE=New title \xc3\xa9\nARTIST=New artist\nALBUM=New album\nTRACKNUMBER=11/12\n"
                                "DATE=2020\nGENRE=Ambient\nCOMPOSER=New composer\n" +
                                OtherLines(oldComments).substr(vendor.size()));
        EXPECT_EQ(adec_test::Run("flac -s -t " + Quote(path) + " 2>/dev/null"), 0);
        EXPECT_TRUE(FlacPcm(path) == pcm) << "the audio changed";
        const TMetaData back = adec_flac_test::Fill(path);
        EXPECT_STREQ(back.Title, "New title \xc3\xa9");
        EXPECT_STREQ(back.Composer, "New composer");
        EXPECT_EQ(back.Track, 11);
    }
}

// Only the named fields change: the others keep their full texts (a date, a track total).
TEST_F(FlacOggTags, FieldMaskKeepsTheOtherComments) {
    const std::string path = Copy("flac.oga", "mask.oga");
    TMetaData m = NewTags(path);
    ASSERT_EQ(UpdateFileExA(&m, ADEC_FIELD_TITLE | ADEC_FIELD_COMPOSER, nullptr), ADEC_OK);
    EXPECT_EQ(OtherLines(MutagenComments(path)), OtherLines(MutagenComments(dir_->File("flac.oga"))));
    const std::string comments = MutagenComments(path);
    for (const char* line : {"\nTITLE=New title \xc3\xa9\n", "\nARTIST=Someone\n", "\nDATE=2005-03-01\n",
                             "\nTRACKNUMBER=7/12\n", "\nCOMPOSER=New composer\n"}) {
        EXPECT_NE(comments.find(line), std::string::npos) << line << comments;
    }
    // the composer alone, empty, clears it
    std::strcpy(m.Composer, "");
    ASSERT_EQ(UpdateFileExA(&m, ADEC_FIELD_COMPOSER, nullptr), ADEC_OK);
    EXPECT_EQ(MutagenComments(path).find("COMPOSER="), std::string::npos);
}

TEST_F(FlacOggTags, TagsWrittenByMutagenReadBack) {
    const std::string path = Copy("flac.oga", "mutagen.oga");
    Py("import sys, mutagen.oggflac as m\nx = m.OggFLAC(sys.argv[1])\n"
       "x['title'] = 'T \\u00e9'; x['artist'] = 'A'; x['album'] = 'B'; x['genre'] = 'Jazz'\n"
       "x['date'] = '1999-12-31'; x['tracknumber'] = '3/9'; x['composer'] = 'C'\nx.save()\n",
       path);
    const TMetaData m = adec_flac_test::Fill(path);
    EXPECT_STREQ(m.Title, "T \xc3\xa9");
    EXPECT_STREQ(m.Artist, "A");
    EXPECT_STREQ(m.Album, "B");
    EXPECT_STREQ(m.Genre, "Jazz");
    EXPECT_STREQ(m.Composer, "C");
    EXPECT_EQ(m.Year, 1999);
    EXPECT_EQ(m.Track, 3);
}

// A comment block that fills its page to the last lacing value: the new title makes it spill
// onto another page, and every page after the headers is renumbered.
TEST_F(FlacOggTags, CommentBlockGrowingByAPageRenumbersTheAudioPages) {
    const std::string wav = dir_->File("a.wav");
    const std::string path = dir_->File("grow.oga");
    auto encode = [&](size_t commentBytes) {
        Run("flac -s -f --ogg -T TITLE=Old -T COMMENT=" + std::string(commentBytes, 'x') + " --picture=" +
            Quote(dir_->File("cover.png")) + " -o " + Quote(path) + " " + Quote(wav));
        return adec_test::ReadPackets(adec_test::ReadPages(adec_test::ReadFile(path)));
    };
    const size_t small = encode(100)[1].size();
    constexpr size_t kPacket = 64950;  // 255 lacing values; 75 bytes more need 256
    ASSERT_EQ(encode(100 + kPacket - small)[1].size(), kPacket);
    const auto before = adec_test::ReadFile(path);
    ASSERT_EQ(adec_test::ReadPages(before)[1].segments.size(), 255u) << "fixture: the comment block fills a page";
    const auto pcm = FlacPcm(path);
    TMetaData tags = NewTags(path);
    std::memset(tags.Title, 't', sizeof tags.Title - 1);
    ASSERT_EQ(UpdateFileExA(&tags, ADEC_FIELD_TITLE, nullptr), ADEC_OK);
    const auto after = adec_test::ReadFile(path);
    EXPECT_GT(adec_test::ReadPages(after).size(), adec_test::ReadPages(before).size());
    ExpectOnlyTheCommentBlockChanged(before, after);
    EXPECT_TRUE(FlacPcm(path) == pcm);
    EXPECT_EQ(adec_test::Run("flac -s -t " + Quote(path)), 0);
    const std::string comments = MutagenComments(path);
    EXPECT_NE(comments.find("\nTITLE=" + std::string(sizeof tags.Title - 1, 't') + "\n"), std::string::npos);
    EXPECT_NE(comments.find("\nCOMMENT=" + std::string(100 + kPacket - small, 'x') + "\n"), std::string::npos);
}

// Header packets that break the mapping are not rewritten: the update gives 2 and the file
// keeps every byte. Each change is made in the page of its packet (flac puts every header
// packet on a page of its own), with the checksums made afresh unless the case is a bad one.
TEST_F(FlacOggTags, DamagedHeaderPacketsLeaveTheFileUntouched) {
    const auto good = adec_test::ReadFile(dir_->File("flac.oga"));
    const auto pages = adec_test::ReadPages(good);
    ASSERT_GE(pages.size(), 6u);
    for (size_t i = 0; i < 5; ++i) ASSERT_EQ(pages[i].segments.size() == 1, i < 4) << "fixture: page " << i;
    auto body = [&](std::vector<uint8_t>& f, size_t page) { return f.data() + pages[page].offset + 27 + pages[page].segments.size(); };
    const auto& block = pages[1].body;  // the VORBIS_COMMENT block: header, vendor length, vendor, count
    const size_t vendor = block[4] | size_t{block[5]} << 8 | size_t{block[6]} << 16 | size_t{block[7]} << 24;
    struct Damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
        bool refresh = true;
    };
    const Damage cases[] = {
        {"header count past the blocks", [&](auto& f) { body(f, 0)[8] += 1; }},
        {"header count short of the blocks", [&](auto& f) { body(f, 0)[8] -= 1; }},
        {"STREAMINFO flagged last", [&](auto& f) { body(f, 0)[13] |= 0x80; }},
        {"STREAMINFO length", [&](auto& f) { body(f, 0)[16] += 1; }},
        {"comment block length", [&](auto& f) { body(f, 1)[3] -= 1; }},
        {"comment block flagged last", [&](auto& f) { body(f, 1)[0] |= 0x80; }},
        {"first block not VORBIS_COMMENT", [&](auto& f) { body(f, 1)[0] = 2; }},
        {"comment count past the block", [&](auto& f) { body(f, 1)[8 + vendor] = 0x7F; }},
        {"a later block's length", [&](auto& f) { body(f, 3)[3] += 1; }},
        {"a later block of type 127", [&](auto& f) { body(f, 2)[0] = 127; }},
        {"header page checksum", [&](auto& f) { body(f, 3)[10] ^= 1; }, false},
        {"cut inside the header pages", [&](auto& f) { f.resize(pages[4].offset + 100); }, false},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bytes = good;
        d.apply(bytes);
        if (d.refresh) adec_test::RefreshChecksums(bytes);
        const std::string path = dir_->File("damaged.oga");
        adec_test::WriteFile(path, bytes);
        const TMetaData tags = NewTags(path);
        EXPECT_EQ(UpdateFileA(&tags), 2);
        EXPECT_TRUE(adec_test::ReadFile(path) == bytes);
    }
}

}  // namespace
