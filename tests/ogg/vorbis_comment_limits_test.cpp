// The bounds on Vorbis comments: a reader takes at most kMaxVorbisComments comments and leaves
// out any longer than kMaxVorbisCommentBytes; a tag update refuses an old header past either
// bound (carrying only part of it would lose the rest) and never writes more comments.
#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <cstring>
#include <string>
#include <vector>

#include "comment_writer_fixture.h"
#include "ogg/ogg_comment_writer.h"
#include "ogg/ogg_tag_layout.h"
#include "ogg/vorbis_comments.h"

namespace {

using adec::ogg::kMaxVorbisCommentBytes;
using adec::ogg::kMaxVorbisComments;
using adec_test::oggfix::AppendComment;
using adec_test::oggfix::AppendLe32;
using Bytes = std::vector<uint8_t>;

Bytes Signed(uint8_t type, size_t room) {
    Bytes out;
    out.reserve(room + 7);
    out.push_back(type);
    for (char c : std::string("vorbis")) out.push_back(static_cast<uint8_t>(c));
    return out;
}

// A comment header of `fillers` filler comments, then the `last` comments, then the framing bit.
Bytes CommentPacket(size_t fillers, const std::vector<std::string>& last, const std::string& filler = "X=1") {
    size_t room = fillers * (filler.size() + 4) + 64;
    for (const std::string& c : last) room += c.size() + 4;
    Bytes packet = Signed(3, room);
    AppendComment(packet, "test vendor");
    AppendLe32(packet, static_cast<uint32_t>(fillers + last.size()));
    for (size_t i = 0; i < fillers; ++i) AppendComment(packet, filler);
    for (const std::string& c : last) AppendComment(packet, c);
    packet.push_back(1);
    return packet;
}

// An Ogg Vorbis stream of its three headers (the setup header a stand-in), laid out by libogg.
Bytes HeaderStream(const Bytes& commentPacket) {
    Bytes id(23, 0);
    id[4] = 2;                          // channels
    adec_test::oggfix::PutLe32(&id[5], 44100);
    id[21] = 0xB8;                      // block sizes 256 and 2048
    id[22] = 1;                         // framing
    Bytes setup = Signed(5, 40);
    setup.resize(setup.size() + 40, 0x55);
    ogg_stream_state os;
    ogg_stream_init(&os, 4242);
    Bytes out;
    out.reserve(commentPacket.size() + commentPacket.size() / 255 * 2 + 4096);
    auto put = [&](const Bytes& packet, long number) {
        ogg_packet p{};
        p.packet = const_cast<uint8_t*>(packet.data());
        p.bytes = static_cast<long>(packet.size());
        p.b_o_s = number == 0;
        p.packetno = number;
        ogg_stream_packetin(&os, &p);
    };
    auto flush = [&] {
        ogg_page page;
        while (ogg_stream_flush(&os, &page) != 0) {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    };
    Bytes idPacket = Signed(1, id.size());
    idPacket.insert(idPacket.end(), id.begin(), id.end());
    put(idPacket, 0);
    flush();
    put(commentPacket, 1);
    put(setup, 2);
    flush();
    ogg_stream_clear(&os);
    return out;
}

TEST(VorbisCommentLimits, ReaderTakesTheFirstCommentsAndLeavesOutOverlongOnes) {
    std::vector<std::string> texts(kMaxVorbisComments + 1, "X=1");
    texts.back() = "TITLE=Late";
    std::vector<char*> pointers;
    std::vector<int> lengths;
    for (std::string& t : texts) {
        pointers.push_back(t.data());
        lengths.push_back(static_cast<int>(t.size()));
    }
    vorbis_comment vc{};
    vc.user_comments = pointers.data();
    vc.comment_lengths = lengths.data();
    vc.comments = static_cast<int>(texts.size());
    const adec::ogg::VorbisComments all(&vc);
    EXPECT_EQ(all.All().size(), kMaxVorbisComments);
    EXPECT_FALSE(all.Find("TITLE"));

    // a comment whose stated length is past the bound is never looked at
    std::string longOne = "TITLE=Long", shortOne = "TITLE=Short";
    char* two[] = {longOne.data(), shortOne.data()};
    int twoLengths[] = {static_cast<int>(kMaxVorbisCommentBytes + 1), static_cast<int>(shortOne.size())};
    vorbis_comment pair{};
    pair.user_comments = two;
    pair.comment_lengths = twoLengths;
    pair.comments = 2;
    const adec::ogg::VorbisComments kept(&pair);
    ASSERT_EQ(kept.All().size(), 1u);
    EXPECT_EQ(kept.Find("TITLE").value_or(""), "Short");
}

class VorbisCommentLimitsWrite : public ::testing::Test {
protected:
    // Writes the stream; returns false (and leaves it) when the update fails.
    bool Update(const Bytes& stream, uint32_t fields) {
        path_ = dir_.File("t.ogg");
        adec_test::WriteFile(path_, stream);
        TMetaData meta{};
        std::strcpy(meta.Title, "New title");
        std::strcpy(meta.Artist, "New artist");
        const bool ok = adec::ogg::UpdateOggComments(path_.c_str(), &meta, fields);
        if (!ok) {
            EXPECT_TRUE(adec_test::ReadFile(path_) == stream) << "a failed update changed the file";
        }
        return ok;
    }
    size_t CommentsNow() {
        adec::ogg::TOggTagLayout layout;
        EXPECT_TRUE(adec::ogg::ReadOggTagLayout(adec_test::ReadFile(path_), layout));
        return layout.comments.size();
    }
    adec_test::TempDir dir_;
    std::string path_;
};

TEST_F(VorbisCommentLimitsWrite, CommentCount) {
    // refused even where the new header would be short: every old title is replaced
    EXPECT_FALSE(Update(HeaderStream(CommentPacket(kMaxVorbisComments + 1, {}, "TITLE=old")), ADEC_FIELD_TITLE));
    ASSERT_TRUE(Update(HeaderStream(CommentPacket(kMaxVorbisComments, {}, "TITLE=old")), ADEC_FIELD_TITLE));
    EXPECT_EQ(CommentsNow(), 1u);
    // the update adds the title: up to the bound it is written, one past it is refused
    ASSERT_TRUE(Update(HeaderStream(CommentPacket(kMaxVorbisComments - 1, {})), ADEC_FIELD_TITLE));
    EXPECT_EQ(CommentsNow(), kMaxVorbisComments);
    EXPECT_FALSE(Update(HeaderStream(CommentPacket(kMaxVorbisComments - 1, {})), ADEC_FIELD_TITLE | ADEC_FIELD_ARTIST));
}

// One comment past the length bound (a picture, say); the fixture is that large, so a stated
// length alone, which the packet's end already refuses, is not what is tested.
TEST_F(VorbisCommentLimitsWrite, CommentLength) {
    const std::string key = "METADATA_BLOCK_PICTURE=";
    Bytes stream;
    {
        Bytes packet = Signed(3, kMaxVorbisCommentBytes + 64);
        AppendComment(packet, "test vendor");
        AppendLe32(packet, 1);
        AppendLe32(packet, static_cast<uint32_t>(kMaxVorbisCommentBytes + 1));
        packet.insert(packet.end(), key.begin(), key.end());
        packet.resize(packet.size() + kMaxVorbisCommentBytes + 1 - key.size(), 'A');
        packet.push_back(1);
        stream = HeaderStream(packet);
    }
    EXPECT_FALSE(Update(stream, ADEC_FIELD_TITLE));
}

}  // namespace
