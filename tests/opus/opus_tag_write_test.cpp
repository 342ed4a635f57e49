// Tags written into Opus files: read back by mutagen, every other comment (pictures, R128
// gains) and the vendor kept, the audio pages unchanged but for sequence numbers and checksums
// where pages move, and the decode the same as before.
#include <gtest/gtest.h>

#include <cstring>

#include "adec.h"
#include "xiph/ogg_tag_layout.h"
#include "opus_fixtures.h"
#include "support/test_support.h"
#include "util/endian.h"

namespace {

using opus_test::Page;

// Every comment and the vendor as mutagen reads them, one per line.
std::string Comments(const std::string& path) {
    return opus_test::Mutagen("from mutagen.oggopus import OggOpus\nf = OggOpus('" + path +
                              "')\nprint(f.tags.vendor)\nfor k, v in f.tags: print(k + '=' + v)\n");
}

std::string Without(const std::string& lines, std::initializer_list<const char*> keys) {
    std::string out;
    size_t at = 0;
    while (at < lines.size()) {
        const size_t end = lines.find('\n', at);
        const std::string line = lines.substr(at, end - at);
        bool drop = false;
        for (const char* key : keys) drop |= strncasecmp(line.c_str(), key, std::strlen(key)) == 0;
        if (!drop) out += line + "\n";
        at = end == std::string::npos ? lines.size() : end + 1;
    }
    return out;
}

TMetaDataW Wide(const std::string& path, const TMetaData& tags) {
    TMetaDataW w{};
    for (size_t i = 0; i < path.size(); ++i) w.FilePath[i] = static_cast<adec_char16>(static_cast<uint8_t>(path[i]));
    auto copy = [](adec_char16* to, const char* from) {
        for (size_t i = 0; from[i] != 0; ++i) to[i] = static_cast<adec_char16>(static_cast<uint8_t>(from[i]));
    };
    copy(w.Title, tags.Title);
    copy(w.Artist, tags.Artist);
    copy(w.Album, tags.Album);
    copy(w.Genre, tags.Genre);
    w.Year = static_cast<int16_t>(tags.Year);
    w.Track = tags.Track;
    return w;
}

TMetaData NewTags() {
    TMetaData t{};
    std::strcpy(t.Title, "A new title");
    std::strcpy(t.Artist, "Another artist");
    std::strcpy(t.Album, "An album");
    std::strcpy(t.Genre, "Ambient");
    t.Year = 2021;
    t.Track = 4;
    return t;
}

// The pages after the header pages; each keeps its body, lacing, granule position, flags and
// serial, and its sequence number moves by `shift`; every checksum holds.
void ExpectAudioPagesKept(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int shift) {
    auto audio = [](const std::vector<uint8_t>& f, size_t& headerPages) {
        auto pages = opus_test::ReadPages(f);
        size_t packets = 0;
        headerPages = 0;
        while (headerPages < pages.size() && packets < 2) {
            for (uint8_t v : pages[headerPages].segments) packets += v < 255;
            ++headerPages;
        }
        return pages;
    };
    size_t hb = 0, ha = 0;
    const auto pb = audio(before, hb), pa = audio(after, ha);
    ASSERT_EQ(pa.size() - ha, pb.size() - hb);
    EXPECT_EQ(int(ha) - int(hb), shift);
    for (size_t i = 0; i < pb.size() - hb; ++i) {
        const Page &b = pb[hb + i], &a = pa[ha + i];
        EXPECT_EQ(a.body, b.body) << "audio page " << i;
        EXPECT_EQ(a.segments, b.segments);
        EXPECT_EQ(a.granule, b.granule);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.serial, b.serial);
        EXPECT_EQ(int64_t(a.sequence) - int64_t(b.sequence), shift);
    }
    std::vector<uint8_t> refreshed = after;
    opus_test::RefreshChecksums(refreshed);
    EXPECT_EQ(refreshed, after) << "a page's checksum does not hold";
}

struct Case {
    const char* fixture;
    int shift;          // header pages gained
    const char* track;  // the new track number keeps an old total
};

class OpusTagWrite : public ::testing::TestWithParam<Case> {};

TEST_P(OpusTagWrite, MutagenReadsTheTagsAndEverythingElseIsKept) {
    const std::string path = opus_test::CopyOf(GetParam().fixture, std::string("write-") + GetParam().fixture);
    const auto before = adec_test::ReadFile(path);
    const std::string commentsBefore = Comments(path);
    const auto pcmBefore = opus_test::OpusdecPcm(path);
    const TMetaDataW w = Wide(path, NewTags());
    ASSERT_EQ(UpdateFile(&w), 0);
    const auto after = adec_test::ReadFile(path);
    const std::string commentsAfter = Comments(path);
    const auto tagKeys = {"title=", "artist=", "album=", "genre=", "date=", "tracknumber="};
    EXPECT_EQ(Without(commentsAfter, tagKeys), Without(commentsBefore, tagKeys));  // vendor, pictures, gains
    for (const char* line : {"title=A new title\n", "artist=Another artist\n", "album=An album\n", "genre=Ambient\n",
                             "date=2021\n", GetParam().track}) {
        EXPECT_NE(strcasestr(commentsAfter.c_str(), line), nullptr) << line << commentsAfter;
    }
    ExpectAudioPagesKept(before, after, GetParam().shift);
    EXPECT_EQ(opus_test::OpusdecPcm(path), pcmBefore);
    CAdec dec;
    ASSERT_TRUE(dec.Open(path.c_str()));
    TMetaData m;
    dec.FillMetaData(&m);
    EXPECT_STREQ(m.Title, "A new title");
    EXPECT_EQ(m.Track, 4);
}

INSTANTIATE_TEST_SUITE_P(Files, OpusTagWrite,
                         ::testing::Values(Case{"stereo", 0, "tracknumber=4/12\n"}, Case{"ffmpeg", 0, "tracknumber=4\n"},
                                           Case{"picture", 0, "tracknumber=4\n"}),
                         [](const auto& info) { return std::string(info.param.fixture); });

// A comment header that fills its page to the last lacing value: the new title makes it spill
// onto a second page, and every audio page after it is renumbered.
TEST(OpusTagWritePages, HeaderGrowingByAPageRenumbersTheAudioPages) {
    // opusenc lays the header out as libogg does: one page takes up to 255 lacing values
    const std::string wav = opus_test::Scratch("grow.wav");
    adec_test::SynthWav(wav, 2.0, 48000, 1);
    const std::string path = opus_test::Scratch("grow.opus");
    auto encode = [&](size_t commentBytes) {
        const std::string cmd = "opusenc --quiet --padding 0 --bitrate 16 --comment COMMENT=" +
                                std::string(commentBytes, 'x') + " " + adec_test::Quote(wav) + " " + adec_test::Quote(path);
        EXPECT_EQ(adec_test::Run(cmd), 0);
        return opus_test::ReadPages(adec_test::ReadFile(path));
    };
    const size_t small = encode(100)[1].body.size();
    constexpr size_t kPacket = 64950;  // 255 lacing values; 136 bytes more need 256
    ASSERT_EQ(encode(100 + kPacket - small)[1].segments.size(), 255u);
    const auto before = adec_test::ReadFile(path);
    const auto pcmBefore = opus_test::OpusdecPcm(path);
    TMetaData tags = NewTags();
    std::memset(tags.Title, 'T', sizeof tags.Title - 1);
    const TMetaDataW w = Wide(path, tags);
    ASSERT_EQ(UpdateFileEx(&w, ADEC_FIELD_TITLE), 0);
    const auto after = adec_test::ReadFile(path);
    ExpectAudioPagesKept(before, after, 1);
    EXPECT_EQ(opus_test::OpusdecPcm(path), pcmBefore);
    EXPECT_NE(Comments(path).find("COMMENT=xxxx"), std::string::npos);
}

// Only the fields of the mask change; the full date and the track total stay as they were.
TEST(OpusTagWritePages, FieldMaskKeepsTheOtherValuesExactly) {
    const std::string path = opus_test::CopyOf("stereo", "mask");
    const TMetaDataW w = Wide(path, NewTags());
    ASSERT_EQ(UpdateFileEx(&w, ADEC_FIELD_TITLE | ADEC_FIELD_GENRE), 0);
    const std::string c = Comments(path);
    for (const char* line : {"title=A new title\n", "genre=Ambient\n", "artist=adec\n", "album=Samples\n",
                             "date=2005-03-01\n", "TRACKNUMBER=7/12\n"}) {
        EXPECT_NE(strcasestr(c.c_str(), line), nullptr) << line << c;
    }
}

// Binary data after the comments (its first byte's lowest bit set) is kept; zero padding is not.
TEST(OpusTagWritePages, BinaryDataAfterTheCommentsIsKept) {
    const std::string path = opus_test::CopyOf("stereo", "binary");
    auto bytes = adec_test::ReadFile(path);
    adec::xiph::TOggTagLayout layout;
    ASSERT_TRUE(adec::xiph::ReadOggTagLayout(bytes, adec::xiph::kOpusTags, layout));
    ASSERT_TRUE(layout.commentEndsOnSecondPage);
    EXPECT_EQ(layout.binaryTail.size, 0u);  // opusenc's padding is zeros
    // the packet cut after its comments and given a binary trailer, on a page of its own
    std::vector<uint8_t> packet(layout.commentPacket.begin(), layout.commentPacket.begin() + long(layout.commentsEnd));
    const std::string trailer = "\x01" "binary";
    packet.insert(packet.end(), trailer.begin(), trailer.end());
    const auto pages = opus_test::ReadPages(bytes);
    std::vector<uint8_t> page(bytes.begin() + long(pages[1].offset), bytes.begin() + long(pages[1].offset) + 27);
    page[26] = static_cast<uint8_t>(packet.size() / 255 + 1);
    for (size_t i = 0; i < packet.size() / 255; ++i) page.push_back(255);
    page.push_back(static_cast<uint8_t>(packet.size() % 255));
    page.insert(page.end(), packet.begin(), packet.end());
    std::vector<uint8_t> file(bytes.begin(), bytes.begin() + long(pages[1].offset));
    file.insert(file.end(), page.begin(), page.end());
    file.insert(file.end(), bytes.begin() + long(pages[2].offset), bytes.end());
    opus_test::RefreshChecksums(file);
    adec_test::WriteFile(path, file);

    const TMetaDataW w = Wide(path, NewTags());
    ASSERT_EQ(UpdateFile(&w), 0);
    ASSERT_TRUE(adec::xiph::ReadOggTagLayout(adec_test::ReadFile(path), adec::xiph::kOpusTags, layout));
    EXPECT_EQ(layout.Text(layout.binaryTail), trailer);
    EXPECT_EQ(layout.Comment(0), "TITLE=A new title");
}

}  // namespace
