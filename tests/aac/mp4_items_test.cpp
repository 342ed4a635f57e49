// Our reader of the record's MP4 items against TagLib's reading of the same files: files made
// by ffmpeg and mutagen, and hand-built item lists that take TagLib's rules to their edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "aac/mp4_reader.h"
#include "aac/mp4_tags.h"
#include "aac_fixtures.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds small MP4 files from nested byte vectors, has two readers read each one, and expects
// equal results. Own goes through an Mp4Reader on an open file and TagLib through the overload
// without one; ExpectSame runs both on the same path and compares the success flag and the item
// fields. For the hand-built files no expected values are written down, since agreement is the
// whole check. The last test also compares a few fields with known values, because its tags come
// from outside tools.
Bytes Be32(uint64_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Joins the parts in the order given; empty parts add nothing.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Raw(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The size word counts its own 8 header bytes, so a 4-byte body gives 12. Inner boxes are built
// first, which keeps each outer size right without later patching. The type must have four
// characters.
Bytes Box(const std::string& type, const Bytes& body) { return Cat({Be32(8 + body.size()), Raw(type), body}); }

// A data atom of the given type word (version byte first) and value.
Bytes Data(uint32_t type, const Bytes& value) { return Box("data", Cat({Be32(type), Be32(0), value})); }
// Type 1 marks the value as UTF-8 text.
Bytes Utf8(const std::string& text) { return Data(1, Raw(text)); }

const Bytes kFtyp = Box("ftyp", Raw("M4A \0\0\0\0M4A mp42"));
// The handler type mdir marks the meta box as holding an item list. The zeros around it fill the
// version, the reserved fields and an empty name.
const Bytes kHdlr = Box("hdlr", Cat({Bytes(8, 0), Raw("mdirappl"), Bytes(9, 0)}));

// ftyp, then moov holding udta/meta (with its version word) around the given ilst body.
Bytes FileWithItems(const Bytes& ilstBody) {
    return Cat({kFtyp, Box("moov", Box("udta", Box("meta", Cat({Be32(0), kHdlr, Box("ilst", ilstBody)}))))});
}

struct Read {
    // Starts as false, so a file that cannot be opened counts as a failed read.
    bool ok = false;
    adec::aac::TMp4Items items;
};

Read Own(const std::string& path) {
    Read r;
    FILE* f = std::fopen(path.c_str(), "rb");
    adec::aac::Mp4Reader reader;
    // The reader works on f, so the file stays open until the items have been read.
    if (f != nullptr && reader.Open(f)) r.ok = adec::aac::ReadMp4Items(path.c_str(), reader, r.items);
    if (f != nullptr) std::fclose(f);
    return r;
}

Read TagLib(const std::string& path) {
    Read r;
    r.ok = adec::aac::ReadMp4Items(path.c_str(), r.items);
    return r;
}

// Both readers agree on every field; what TagLib read is returned for the case's own checks.
adec::aac::TMp4Items ExpectSame(const std::string& path, const std::string& what) {
    const Read own = Own(path), taglib = TagLib(path);
    // Two failures count as agreement, so a file that both readers refuse passes as long as their
    // items are equal too.
    EXPECT_EQ(own.ok, taglib.ok) << what;
    const auto& a = own.items;
    const auto& b = taglib.items;
    EXPECT_EQ(a.title, b.title) << what;
    EXPECT_EQ(a.artist, b.artist) << what;
    EXPECT_EQ(a.album, b.album) << what;
    EXPECT_EQ(a.writer, b.writer) << what;
    EXPECT_EQ(a.genre, b.genre) << what;
    EXPECT_EQ(a.year, b.year) << what;
    EXPECT_EQ(a.track, b.track) << what;
    return b;
}

struct Case {
    const char* what;
    Bytes ilst;
};

// The item names that start with \251 hold the byte 0xA9 in octal form. The cases cover how a
// reader picks among several data atoms or repeated items, which of gnre and the text genre wins,
// and how short, oversized or foreign atoms inside an item are treated.
TEST(Mp4Items, HandBuiltItemListsReadAsTagLibReadsThem) {
    // Two zero bytes, then track 7 and total 12 as 16-bit big-endian numbers, then two more zero
    // bytes.
    const Bytes trkn = Data(0, {0, 0, 0, 7, 0, 12, 0, 0});
    // The invalid texts each break UTF-8 in another way: an overlong zero, a surrogate, a code
    // point past U+10FFFF, a sequence cut short and a byte that UTF-8 never uses. Of the numbers,
    // trkn with the bytes 1 and 7 means 263, and gnre FF F0 is -16 when taken as signed. A data
    // atom of 12 bytes has room for its type word but not for the locale word after it, and the
    // atom that claims 40 bytes has only 21.
    const std::vector<Case> cases = {
        {"every item", Cat({Box("\251nam", Utf8("Title")), Box("\251ART", Utf8("Artist")), Box("\251alb", Utf8("Album")),
                            Box("\251wrt", Utf8("Writer")), Box("\251gen", Utf8("Genre")),
                            Box("\251day", Utf8("2005-03-01")), Box("trkn", trkn)})},
        {"UTF-8 texts", Cat({Box("\251nam", Utf8("\xC3\x9cn\xC3\xAF \xE2\x9C\x93 \xF0\x9D\x84\x9E")),
                             Box("\251ART", Utf8("ab\0cd" + std::string()))})},
        {"NUL inside", Box("\251nam", Data(1, {'a', 'b', 0, 'c', 'd'}))},
        {"invalid UTF-8", Cat({Box("\251nam", Utf8("\xC0\x80")), Box("\251ART", Utf8("a\xED\xA0\x80")),
                               Box("\251alb", Utf8("\xF4\x90\x80\x80")), Box("\251wrt", Utf8("cut \xE2\x82")),
                               Box("\251gen", Utf8("\xFF"))})},
        {"several data atoms", Box("\251nam", Cat({Utf8("first"), Utf8("second")}))},
        {"non-text data first", Box("\251nam", Cat({Data(0, Raw("binary")), Data(0x01000001, Raw("v1")), Utf8("text")}))},
        {"no text data", Box("\251nam", Data(21, Raw("number")))},
        {"duplicate items", Cat({Box("\251ART", Data(0, Raw("x"))), Box("\251ART", Utf8("second")),
                                 Box("\251ART", Utf8("third"))})},
        {"gnre", Box("gnre", Data(0, {0, 17}))},
        {"gnre before text", Cat({Box("gnre", Data(0, {0, 18})), Box("\251gen", Utf8("Text"))})},
        {"text before gnre", Cat({Box("\251gen", Utf8("Text")), Box("gnre", Data(0, {0, 18}))})},
        {"gnre 0, then text", Cat({Box("gnre", Data(0, {0, 0})), Box("\251gen", Utf8("Text"))})},
        {"gnre past the list", Cat({Box("gnre", Data(0, {0, 250})), Box("\251gen", Utf8("Text"))})},
        {"gnre negative", Box("gnre", Data(0, {0xFF, 0xF0}))},
        {"gnre one byte", Box("gnre", Data(0, {9}))},
        {"trkn with total", Box("trkn", trkn)},
        {"trkn high byte", Box("trkn", Data(0, {0, 0, 1, 7, 0, 0}))},
        {"trkn three bytes", Box("trkn", Data(0, {0, 0, 9}))},
        {"trkn two bytes", Box("trkn", Data(0, {0, 5}))},
        {"trkn any type", Box("trkn", Data(21, {0, 0, 0, 4, 0, 0}))},
        {"date without digits", Box("\251day", Utf8("c. 1990"))},
        {"freeform item first", Cat({Box("----", Cat({Box("mean", Cat({Be32(0), Raw("com.apple.iTunes")})),
                                                     Box("name", Cat({Be32(0), Raw("\251nam")})), Utf8("free")})),
                                     Box("\251nam", Utf8("Title"))})},
        {"cover art", Cat({Box("covr", Data(14, Bytes(300, 0x89))), Box("\251alb", Utf8("Album"))})},
        {"data atom of 12 bytes", Box("\251nam", Cat({Be32(12), Raw("data"), Be32(1), Raw("rest")}))},
        {"data atom under 12 bytes", Box("\251nam", Cat({Be32(11), Raw("data"), Be32(1), Utf8("after")}))},
        {"other atom inside", Box("\251nam", Cat({Box("nope", Raw("12345678")), Utf8("after")}))},
        {"data past its item", Box("\251nam", Cat({Be32(40), Raw("data"), Be32(1), Be32(0), Raw("short")}))},
        {"short tail inside item", Box("\251nam", Cat({Utf8("ok"), Bytes{0, 0}}))},
        {"unprintable item name", Cat({Box("\251nam", Utf8("Title")), Box("a\x01" "bc", Utf8("x"))})},
        {"empty list", {}},
    };
    for (const Case& c : cases) {
        const std::string path = aac_test::Scratch("items.m4a");
        // Each case overwrites the same file, so both readers must be done with it before the next
        // round.
        adec_test::WriteFile(path, FileWithItems(c.ilst));
        ExpectSame(path, c.what);
    }
}

// The boxes around the list: meta with or without its version word, odd containers, sizes of 0
// and 64 bits, a tail of a few bytes, a damaged or cut list.
TEST(Mp4Items, BoxesAroundTheListReadAsTagLibReadsThem) {
    const Bytes ilst = Box("ilst", Cat({Box("\251nam", Utf8("Title")), Box("trkn", Data(0, {0, 0, 0, 3, 0, 0}))}));
    const auto moov = [](const Bytes& udtaBody) { return Box("moov", Box("udta", udtaBody)); };
    // A size word of 1 is the MP4 sign that the real size follows the type as 64 bits, here
    // written as a high and a low word.
    const Bytes wideItem = Cat({Be32(1), Raw("\251ART"), Be32(0), Be32(16 + 8 + 16 + 6), Utf8("Wide")});
    // A size word of 0 means that the box runs to the end of the file, so this item can only be
    // placed last.
    const Bytes zeroItem = Cat({Be32(0), Raw("\251alb"), Utf8("To the end")});
    const Bytes fullMeta = Box("meta", Cat({Be32(0), kHdlr, ilst}));
    // Without its version word, meta begins directly with a child box, so a reader has to tell the
    // two forms apart from the bytes themselves; hdlr, ilst and free each take a turn as the first
    // child. The zero tail in udta is 4 bytes, too short for a box header, and is tried both with
    // a box after moov and at the very end of the file. In the case with two udta boxes, only the
    // second holds a meta.
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"meta without version", Cat({kFtyp, moov(Box("meta", Cat({kHdlr, ilst})))})},
        {"meta without version, ilst first", Cat({kFtyp, moov(Box("meta", ilst))})},
        {"meta without version, free first", Cat({kFtyp, moov(Box("meta", Cat({Box("free", {}), ilst})))})},
        {"udta with a zero tail", Cat({kFtyp, moov(Cat({fullMeta, Be32(0)})), Box("free", Bytes(16, 0))})},
        {"udta with a zero tail at the end", Cat({kFtyp, moov(Cat({fullMeta, Be32(0)}))})},
        {"second udta", Cat({kFtyp, Box("moov", Cat({Box("udta", Box("free", {})), Box("udta", fullMeta)}))})},
        {"64-bit item", Cat({kFtyp, moov(Box("meta", Cat({Be32(0), kHdlr, Box("ilst", wideItem)})))})},
        {"item to the end of the file", Cat({kFtyp, Box("moov", Box("udta", Box("meta", Cat({Be32(0), kHdlr,
                                                     Box("ilst", zeroItem)}))))})},
        {"item past the file", [&] {
             Bytes f = Cat({kFtyp, moov(fullMeta)});
             // Cutting 3 bytes leaves every size word as it was, so moov and each box nested down
             // to the last data atom now claim more than the file holds. The track value at the
             // end keeps 3 of its 6 bytes.
             f.resize(f.size() - 3);
             return f;
         }()},
        {"no moov", Cat({kFtyp, Box("free", fullMeta)})},
        {"unprintable top-level name", Cat({kFtyp, moov(fullMeta), Box("fr\x7F" "e", {})})},
        {"mdat after", Cat({kFtyp, moov(fullMeta), Box("mdat", Bytes(100, 1))})},
    };
    for (const auto& [what, bytes] : files) {
        const std::string path = aac_test::Scratch("around.m4a");
        adec_test::WriteFile(path, bytes);
        ExpectSame(path, what);
    }
}

// Files as taggers write them: ffmpeg's items (moov last or first), mutagen's (several values,
// cover art, freeform items, padding; mutagen writes no gnre: the hand-built lists have it).
TEST(Mp4Items, FilesOfFfmpegAndMutagenReadAsTagLibReadsThem) {
    // The path is quoted because it becomes part of a shell command.
    const std::string src = adec_test::Quote(aac_test::Fixture("stereo48.m4a"));
    const std::string ff = aac_test::Scratch("ffmpeg_items.m4a");
    const std::string ffFirst = aac_test::Scratch("ffmpeg_items_first.m4a");
    // The string begins and ends with a space, since it is placed between other arguments.
    const std::string meta = " -metadata title='T\xC3\xAFtle \xF0\x9D\x84\x9E' -metadata artist=Artist -metadata album=Album"
                             " -metadata genre=Jazz -metadata date=2005-03-01 -metadata track=7/12 -metadata composer=Wr ";
    ASSERT_EQ(adec_test::Run("ffmpeg -v error -y -i " + src + " -c copy" + meta + adec_test::Quote(ff)), 0);
    // The faststart flag makes ffmpeg move moov ahead of the audio data, so the same items are
    // also read from the front of a file.
    ASSERT_EQ(adec_test::Run("ffmpeg -v error -y -i " + src + " -c copy -movflags +faststart" + meta +
                             adec_test::Quote(ffFirst)), 0);
    // The fixed values guard against both readers agreeing on nothing: 7/12 must give track 7, and
    // the date 2005-03-01 the year 2005.
    EXPECT_EQ(ExpectSame(ff, "ffmpeg").track, 7);
    EXPECT_EQ(ExpectSame(ffFirst, "ffmpeg, moov first").year, 2005);

    const std::string mg = aac_test::Scratch("mutagen_items.m4a");
    // Mutagen changes a file in place, so it works on a copy of the shared fixture.
    ASSERT_EQ(adec_test::Run("cp " + src + " " + adec_test::Quote(mg)), 0);
    const std::string said = aac_test::Mutagen("from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm\n"
                      "f = MP4('" + mg + "')\n"
                      "f['\\xa9nam'] = ['first', 'second']\n"
                      "f['\\xa9gen'] = ['Rock', 'Pop']\n"
                      "f['trkn'] = [(5, 9)]\n"
                      "f['\\xa9wrt'] = ['K\\u00f6mponist']\n"
                      "f['covr'] = [MP4Cover(b'\\xff\\xd8' + bytes(1000), imageformat=MP4Cover.FORMAT_JPEG)]\n"
                      "f['----:com.apple.iTunes:MOOD'] = [MP4FreeForm(b'calm')]\n"
                      "f.save()\n");
    // The script prints nothing of its own, so the returned text must be empty.
    ASSERT_EQ(said, "");
    const auto items = ExpectSame(mg, "mutagen");
    // Two genres and two titles were written; the first of each is the one kept.
    EXPECT_EQ(items.genre, "Rock");
    EXPECT_EQ(items.title, "first");
}

}  // namespace
