// Tag updates of Ogg Vorbis files: the comment header rewritten at page level.
#include <gtest/gtest.h>

#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "ogg/comment_writer_fixture.h"
#include "ogg/ogg_branch.h"
#include "ogg/ogg_comment_writer.h"

using namespace adec_test;
using namespace adec_test::oggfix;

namespace {

class CommentWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        SynthWav(dir_->File("src.wav"), 2.0, 44100, 2);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    std::string Wav() const { return dir_->File("src.wav"); }
    std::string Oggenc(const std::string& name, const std::string& extra = "") {
        const std::string path = tmp_.File(name);
        EncodeOgg(Wav(), path, 2, extra);
        return path;
    }
    std::string Ffmpeg(const std::string& name, const std::string& extra = "") {
        const std::string path = tmp_.File(name);
        EXPECT_EQ(adec_test::Run("ffmpeg -v error -y -i " + Quote(Wav()) + " -c:a libvorbis " + extra + " " + Quote(path)), 0);
        return path;
    }
    // Sets the comments (and optionally the vendor) with mutagen, which pads the comment packet.
    std::string Mutagen(const std::string& path, const std::string& setup) {
        const std::string script = "import sys, mutagen.oggvorbis as o\nf = o.OggVorbis(sys.argv[1])\n" + setup +
                                   "\nf.save()\n";
        EXPECT_EQ(adec_test::Run("/usr/bin/python3 -c " + Quote(script) + " " + Quote(path)), 0);
        return path;
    }
    static bool Update(const std::string& path, const Tags& t) {
        const TMetaData m = Record(t);
        return adec::ogg::UpdateTag(path.c_str(), &m);
    }

    static TempDir* dir_;
    TempDir tmp_;
};
TempDir* CommentWriterTest::dir_ = nullptr;

std::string FilterOwned(const std::string& list) {
    static const char* owned[] = {"title=", "artist=", "album=", "tracknumber=", "date=", "genre="};
    std::string out, line;
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != '\n') {
            line += list[i];
            continue;
        }
        std::string lower = line;
        for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        bool drop = line.empty();
        for (const char* o : owned) drop = drop || lower.rfind(o, 0) == 0;
        if (!drop) out += line + "\n";
        line.clear();
    }
    return out;
}

// For files of both encoders: the update through the export writes the six tags (UTF-8 kept),
// carries the other comments after them, and changes neither the audio nor any page but the second.
TEST_F(CommentWriterTest, UpdatesFilesOfBothEncoders) {
    struct Case {
        const char* name;
        bool ffmpeg;
    };
    for (const Case c : {Case{"oggenc", false}, Case{"ffmpeg", true}}) {
        SCOPED_TRACE(c.name);
        const std::string tags = "-c TITLE=Old -c GENRE=Rock -c \"REPLAYGAIN_TRACK_GAIN=-3.20 dB\" -c comment=keep";
        const std::string ffTags = "-metadata title=Old -metadata genre=Rock -metadata REPLAYGAIN_TRACK_GAIN=-3.20 "
                                   "-metadata comment=keep";
        const std::string path = c.ffmpeg ? Ffmpeg("x.ogg", ffTags) : Oggenc("x.ogg", tags);
        const auto before = ReadFile(path);
        const auto pcm = OggdecPcm(path);
        const std::string carried = FilterOwned(VorbiscommentList(path));
        ASSERT_NE(carried.find("REPLAYGAIN_TRACK_GAIN"), std::string::npos);

        const Tags t{"Grüße ☃ title", "Ärzte", "Das Album", "", 2001, 200};
        ASSERT_EQ(UpdateFileWide(path, t), 0);

        const auto after = ReadFile(path);
        EXPECT_EQ(OggdecPcm(path), pcm);
        std::string report;
        EXPECT_TRUE(OgginfoClean(path, &report)) << report;
        const std::string written =
            "TITLE=Grüße ☃ title\nARTIST=Ärzte\nALBUM=Das Album\nTRACKNUMBER=200\nDATE=2001\n";
        EXPECT_EQ(VorbiscommentList(path), written + carried);  // GENRE=Rock went with the empty genre
        EXPECT_EQ(FilterOwned(MutagenList(path)).rfind(carried, 0), 0u) << MutagenList(path);
        EXPECT_NE(MutagenList(path).find("TITLE=Grüße ☃ title\n"), std::string::npos);

        // only the second page changed: everything before and after it is the old bytes
        const auto oldPages = Pages(before), newPages = Pages(after);
        ASSERT_EQ(newPages.size(), oldPages.size());
        EXPECT_EQ(Bytes(after, 0, newPages[1].offset), Bytes(before, 0, oldPages[1].offset));
        EXPECT_EQ(Bytes(after, newPages[2].offset, after.size()), Bytes(before, oldPages[2].offset, before.size()));

        CAdec dec;
        ASSERT_TRUE(dec.Open(path.c_str()));
        TMetaData m;
        dec.FillMetaData(&m);
        EXPECT_STREQ(m.Title, "Grüße ☃ title");
        EXPECT_EQ(m.Track, 200);
        EXPECT_EQ(m.Year, 2001);
        EXPECT_STREQ(m.Genre, "");
    }
}

// COMPOSER, checked with mutagen: read into the record; a mask naming it sets or clears it; an
// update of every field writes it when the record has one and otherwise keeps the file's.
TEST_F(CommentWriterTest, ComposerIsSetClearedAndKeptByAWholeRecord) {
    const std::string path = Mutagen(Oggenc("c.ogg", "-t Old -c COMPOSER=Bach"), "");
    auto composers = [&] {
        std::string out;
        for (const std::string& line : {MutagenList(path)}) {
            std::istringstream in(line);
            for (std::string l; std::getline(in, l);) {
                if (l.rfind("COMPOSER=", 0) == 0 || l.rfind("composer=", 0) == 0) out += l.substr(9) + ";";
            }
        }
        return out;
    };
    auto update = [&](const char* composer, uint32_t fields) {
        TMetaData m = Record({"New", "", "", "", 0, 0});
        std::strncpy(m.Composer, composer, sizeof m.Composer - 1);
        return adec::ogg::UpdateTag(path.c_str(), &m, fields);
    };
    CAdec dec;
    ASSERT_TRUE(dec.Open(path.c_str()));
    TMetaData m;
    dec.FillMetaData(&m);
    EXPECT_STREQ(m.Composer, "Bach");
    struct Step {
        const char* composer;
        uint32_t fields;
        const char* expect;
    } steps[] = {
        {"", ADEC_FIELD_ALL, "Bach;"},                 // a record without composer keeps it
        {"H\xC3\xA4ndel", ADEC_FIELD_ALL, "H\xC3\xA4ndel;"},
        {"", ADEC_FIELD_COMPOSER, ""},                 // named alone: cleared
        {"Telemann", ADEC_FIELD_COMPOSER, "Telemann;"},
        {"Other", ADEC_FIELD_TITLE, "Telemann;"},      // not named: untouched
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(update(step.composer, step.fields)) << step.composer;
        EXPECT_EQ(composers(), step.expect) << step.composer << " " << step.fields;
    }
    dec.FillMetaData(&m);
    EXPECT_STREQ(m.Composer, "Telemann");
    EXPECT_STREQ(m.Title, "New");
}

// The vendor of 29 bytes and TITLE=a, updated with b, c and 2001: the exact packet, and a second
// page that differs from the old one only in its segment count, segment table, CRC and packet.
// mutagen pads its comment packets after the framing byte; the padding goes, the setup header stays.
TEST_F(CommentWriterTest, WritesTheExactPacketIntoTheSecondPage) {
    const std::string path =
        Mutagen(Oggenc("v.ogg"), "f.tags.vendor = 'v' * 29\nf.tags.clear()\nf.tags['TITLE'] = 'a'");
    const auto before = ReadFile(path);
    const auto oldPages = Pages(before);
    const auto oldPackets = Packets(before, oldPages);
    ASSERT_GT(oldPackets[1].bytes.size(), 56u) << "expected mutagen's padding in the fixture";
    const auto pcm = OggdecPcm(path);

    ASSERT_TRUE(Update(path, {"b", "c", "", "", 2001, 0}));

    std::vector<uint8_t> expected = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    AppendLe32(expected, 250);
    expected.insert(expected.end(), 29, 'v');
    expected.insert(expected.end(), 221, 0);
    AppendLe32(expected, 3);
    AppendComment(expected, "TITLE=b");
    AppendComment(expected, "ARTIST=c");
    AppendComment(expected, "DATE=2001");
    expected.push_back(1);

    const auto after = ReadFile(path);
    const auto newPages = Pages(after);
    const auto newPackets = Packets(after, newPages);
    ASSERT_EQ(newPages.size(), oldPages.size());
    EXPECT_EQ(newPackets[1].bytes, expected);
    EXPECT_EQ(newPackets[1].endPage, 1u);
    EXPECT_EQ(newPackets[2].bytes, oldPackets[2].bytes);  // the setup header

    const Page& o = oldPages[1];
    const Page& n = newPages[1];
    EXPECT_EQ(Bytes(after, n.offset, n.offset + 22), Bytes(before, o.offset, o.offset + 22));
    std::vector<uint8_t> table = {255, uint8_t(expected.size() - 255)};
    const size_t oldCommentValues = oldPackets[1].bytes.size() / 255 + 1;
    table.insert(table.end(), o.lacing.begin() + long(oldCommentValues), o.lacing.end());
    EXPECT_EQ(n.lacing, table);
    EXPECT_TRUE(CrcValid(after, n));
    EXPECT_EQ(Bytes(after, 0, n.offset), Bytes(before, 0, o.offset));
    EXPECT_EQ(Bytes(after, n.BodyStart() + expected.size(), after.size()),
              Bytes(before, o.BodyStart() + oldPackets[1].bytes.size(), before.size()));
    EXPECT_EQ(OggdecPcm(path), pcm);
    EXPECT_EQ(VorbiscommentList(path), "TITLE=b\nARTIST=c\nDATE=2001\n");
}

// A vendor longer than its field is cut at 250 bytes, but never inside a character.
TEST_F(CommentWriterTest, CutsALongVendorOnACharacterBoundary) {
    const std::string path = Mutagen(Oggenc("lv.ogg"), "f.tags.vendor = 'v' * 249 + '\\u00e9' + 'w'");
    ASSERT_TRUE(Update(path, {"t", "", "", "", 0, 0}));
    const auto after = ReadFile(path);
    const auto packet = Packets(after, Pages(after))[1].bytes;
    ASSERT_GT(packet.size(), 7u + 4 + 250);
    EXPECT_EQ(Le32(&packet[7]), 250u);
    std::vector<uint8_t> vendor(249, 'v');
    vendor.push_back(0);
    EXPECT_EQ(Bytes(packet, 11, 261), vendor);
    EXPECT_EQ(VorbiscommentList(path), "TITLE=t\n");
}

// A packet of exactly 510 bytes with the framing byte is laced 255, 255, 0; a year of 0 writes no DATE.
TEST_F(CommentWriterTest, LacesA510BytePacketWithATrailingZero) {
    const std::string path = Oggenc("l.ogg", "-c title=old");
    const auto pcm = OggdecPcm(path);
    // 7 + 4 + 250 + 4 + (4 + 6 + 120) + (4 + 7 + 103) + 1 = 510
    ASSERT_TRUE(Update(path, {std::string(120, 't'), std::string(103, 'a'), "", "", 0, 0}));
    const auto after = ReadFile(path);
    const auto pages = Pages(after);
    ASSERT_GE(pages[1].lacing.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(pages[1].lacing.begin(), pages[1].lacing.begin() + 3),
              (std::vector<uint8_t>{255, 255, 0}));
    EXPECT_EQ(Packets(after, pages)[1].bytes.size(), 510u);
    EXPECT_EQ(OggdecPcm(path), pcm);
    EXPECT_EQ(VorbiscommentList(path), "TITLE=" + std::string(120, 't') + "\nARTIST=" + std::string(103, 'a') + "\n");
}

TEST_F(CommentWriterTest, KeepsALeadingId3v2Tag) {
    const std::string plain = Oggenc("p.ogg", "-t old");
    const auto pcm = OggdecPcm(plain);
    std::vector<uint8_t> id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 40};
    id3.insert(id3.end(), 40, 0);
    auto bytes = ReadFile(plain);
    bytes.insert(bytes.begin(), id3.begin(), id3.end());
    const std::string path = tmp_.File("id3.ogg");
    WriteFile(path, bytes);

    ASSERT_TRUE(Update(path, {"new", "", "", "", 1999, 7}));
    auto after = ReadFile(path);
    EXPECT_EQ(Bytes(after, 0, id3.size()), id3);
    after.erase(after.begin(), after.begin() + long(id3.size()));
    WriteFile(plain, after);
    EXPECT_EQ(VorbiscommentList(plain), "TITLE=new\nTRACKNUMBER=7\nDATE=1999\n");
    EXPECT_EQ(OggdecPcm(plain), pcm);
}

// Files that cannot be rewritten are left byte for byte as they were, and the update reports it.
TEST_F(CommentWriterTest, LeavesDamagedAndForeignFilesUntouched) {
    const auto good = ReadFile(Oggenc("good.ogg", "-t old"));
    const auto pages = Pages(good);
    const size_t comments = pages[1].BodyStart() + 7 + 4 + Le32(&good[pages[1].BodyStart() + 7]) + 4;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"second page CRC broken", [&](auto& f) { f[pages[1].BodyStart() + 12] ^= 1; }},
        {"comment length past the end",
         [&](auto& f) {
             PutLe32(&f[comments], 0x7FFFFFF0u);
             FixCrc(f, pages[1]);
         }},
        {"comment length past its packet",
         [&](auto& f) {
             PutLe32(&f[comments], uint32_t(pages[1].bodySize));
             FixCrc(f, pages[1]);
         }},
        {"first page not Vorbis",
         [&](auto& f) {
             f[pages[0].BodyStart() + 1] = 'V';
             FixCrc(f, pages[0]);
         }},
        {"cut inside the comment header", [&](auto& f) { f.resize(pages[1].BodyStart() + 20); }},
        {"cut inside the setup header", [&](auto& f) { f.resize(pages[1].End() - 10); }},
        {"a WAV file", [&](auto& f) { f = ReadFile(Wav()); }},
        {"empty", [&](auto& f) { f.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.damage(bytes);
        const std::string path = tmp_.File("bad.ogg");
        WriteFile(path, bytes);
        EXPECT_FALSE(Update(path, {"new", "x", "y", "z", 2000, 1}));
        EXPECT_EQ(ReadFile(path), bytes);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp_.path()), {}), 2) << "a temporary file was left";

    // the facade's fallback sends a WAV file here: the export reports failure
    const std::string wav = tmp_.File("x.wav");
    WriteFile(wav, ReadFile(Wav()));
    EXPECT_EQ(UpdateFileWide(wav, {"new", "", "", "", 0, 0}), 2);
    EXPECT_EQ(ReadFile(wav), ReadFile(Wav()));
}

// Header pages laid out afresh are numbered on; every later page keeps its body and flags
// and follows on in sequence with a valid checksum.
void ExpectRelaidStream(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, size_t oldHeaderPages) {
    const auto o = Pages(before), n = Pages(after);
    ASSERT_EQ(Bytes(after, 0, n[1].offset), Bytes(before, 0, o[1].offset));
    const auto packets = Packets(after, n);
    const size_t newHeaderPages = packets[2].endPage;  // the setup header ends the last header page
    ASSERT_EQ(n.size() - newHeaderPages, o.size() - oldHeaderPages);
    for (size_t i = 0; i < n.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(n[i].sequence, i);
        EXPECT_TRUE(CrcValid(after, n[i]));
        const bool continues = i > 0 && n[i - 1].lacing.back() == 255;
        EXPECT_EQ((n[i].flags & 1) != 0, continues);
        if (i > newHeaderPages) {
            const Page& old = o[i - newHeaderPages + oldHeaderPages];
            EXPECT_EQ(Bytes(after, n[i].BodyStart(), n[i].End()), Bytes(before, old.BodyStart(), old.End()));
            EXPECT_EQ(n[i].flags, old.flags);
            EXPECT_EQ(n[i].granule, old.granule);
        } else if (i > 0) {
            const bool endsPacket = std::any_of(n[i].lacing.begin(), n[i].lacing.end(), [](uint8_t v) { return v < 255; });
            EXPECT_EQ(n[i].granule, endsPacket ? 0 : -1);
        }
    }
}

// A 200 KB cover image makes the comment packet span many pages: the headers are laid out anew.
TEST_F(CommentWriterTest, UpdatesACommentPacketOverManyPages) {
    const std::string path = Mutagen(Oggenc("cover.ogg", "-t old -c REPLAYGAIN_TRACK_PEAK=0.9"),
                                     "import base64, random\nrandom.seed(7)\n"
                                     "f.tags['METADATA_BLOCK_PICTURE'] = "
                                     "base64.b64encode(random.randbytes(200000)).decode()");
    const auto pcm = OggdecPcm(path);
    const std::string oldList = MutagenList(path);
    // a second stream chained behind it keeps its own page numbers
    const auto chained = ReadFile(Oggenc("chained.ogg", "--serial 4242 -t second"));
    auto before = ReadFile(path);
    const size_t firstStreamSize = before.size();
    before.insert(before.end(), chained.begin(), chained.end());
    WriteFile(path, before);
    const auto oldPackets = Packets(before, Pages(before));
    ASSERT_GT(oldPackets[1].endPage, 2u);

    ASSERT_TRUE(Update(path, {"new title", "", "", "", 0, 0}));
    auto after = ReadFile(path);
    ASSERT_GT(after.size(), chained.size());
    EXPECT_EQ(Bytes(after, after.size() - chained.size(), after.size()), chained);
    EXPECT_TRUE(OgginfoClean(path));
    after.resize(after.size() - chained.size());
    before.resize(firstStreamSize);
    WriteFile(path, after);
    ExpectRelaidStream(before, after, oldPackets[2].endPage);
    EXPECT_EQ(OggdecPcm(path), pcm);
    std::string report;
    EXPECT_TRUE(OgginfoClean(path, &report)) << report;
    EXPECT_EQ(MutagenList(path), "TITLE=new title\n" + FilterOwned(oldList));
}

// A packet that ended on the second page but no longer fits it (more than 255 lacing values).
TEST_F(CommentWriterTest, MovesAPacketThatOutgrowsTheSecondPage) {
    const std::string path = Oggenc("big.ogg");
    ASSERT_EQ(adec_test::Run("vorbiscomment -w -t x=1 " + Quote(path)), 0);
    const auto plain = ReadFile(path);
    const size_t setupValues = Pages(plain)[1].lacing.size() - 1;
    // a comment that leaves the second page one value short of full
    const size_t packetSize = (253 - setupValues) * 255 + 100;
    const size_t vendor = Le32(&plain[Pages(plain)[1].BodyStart() + 7]);
    const std::string comment = "X=" + std::string(packetSize - (7 + 4 + vendor + 4 + 4 + 1) - 2, 'x');
    WriteText(tmp_.File("c.txt"), comment + "\n");
    ASSERT_EQ(adec_test::Run("vorbiscomment -w -c " + Quote(tmp_.File("c.txt")) + " " + Quote(path)), 0);
    auto before = ReadFile(path);
    const auto oldPackets = Packets(before, Pages(before));
    ASSERT_EQ(oldPackets[1].bytes.size(), packetSize);
    // an ID3v1 block after the last page is no page and is kept as it is
    std::vector<uint8_t> id3v1 = {'T', 'A', 'G'};
    id3v1.resize(128, 'z');
    before.insert(before.end(), id3v1.begin(), id3v1.end());
    WriteFile(path, before);
    ASSERT_EQ(oldPackets[2].endPage, 1u) << "fixture: both packets on the second page";
    const auto pcm = OggdecPcm(path);

    const std::string title(127, 't');
    ASSERT_TRUE(Update(path, {title, std::string(127, 'a'), std::string(127, 'b'), "", 0, 0}));
    auto after = ReadFile(path);
    EXPECT_EQ(Bytes(after, after.size() - 128, after.size()), id3v1);
    EXPECT_EQ(OggdecPcm(path), pcm);
    after.resize(after.size() - 128);
    before.resize(before.size() - 128);
    WriteFile(path, after);
    ExpectRelaidStream(before, after, 1);
    EXPECT_EQ(Pages(after).size(), Pages(before).size() + 1);
    std::string report;
    EXPECT_TRUE(OgginfoClean(path, &report)) << report;
    EXPECT_NE(VorbiscommentList(path).find(comment + "\n"), std::string::npos);
}

// With a second hard link the file can only be patched in place: an update that keeps the length
// succeeds (the other name sees it), one that changes the length fails and changes nothing.
TEST_F(CommentWriterTest, PatchesInPlaceOnlyWhenTheLengthIsKept) {
    const std::string path = Oggenc("h.ogg");
    ASSERT_TRUE(Update(path, {"abc", "", "", "", 0, 0}));
    const std::string other = tmp_.File("h2.ogg");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    ASSERT_TRUE(Update(path, {"xyz", "", "", "", 0, 0}));
    EXPECT_EQ(VorbiscommentList(other), "TITLE=xyz\n");
    const auto kept = ReadFile(path);
    EXPECT_FALSE(Update(path, {"longer title", "", "", "", 0, 0}));
    EXPECT_EQ(ReadFile(path), kept);
}

// A write that fails half way (here: a file-size limit) leaves the old file and no temporary file.
TEST_F(CommentWriterTest, AFailedWriteLeavesTheFileAsItWas) {
    const std::string path = Oggenc("limit.ogg", "-t old");
    const auto before = ReadFile(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{before.size() / 2, before.size() / 2};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const TMetaData m = Record({"new", "", "", "", 0, 0});
        ::_exit(adec::ogg::UpdateTag(path.c_str(), &m) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp_.path()), {}), 1);
}

// The program's tag verb over the export: given tags change, the others keep their values.
TEST_F(CommentWriterTest, TagVerbEditsOggFiles) {
    const std::string path = Oggenc("verb.ogg", "-t Old -a Someone -c REPLAYGAIN_TRACK_GAIN=-1.00");
    const std::string adec = Quote(BuildPath("adec"));
    ASSERT_EQ(adec_test::Run(adec + " tag " + Quote(path) + " --title 'Neu ü' --track 3 --year 1987"), 0);
    ASSERT_EQ(adec_test::Run(adec + " tag " + Quote(path) + " --artist Other"), 0);
    EXPECT_EQ(VorbiscommentList(path),
              "TITLE=Neu ü\nARTIST=Other\nTRACKNUMBER=3\nDATE=1987\nREPLAYGAIN_TRACK_GAIN=-1.00\n");
    EXPECT_TRUE(OgginfoClean(path));
}

}  // namespace
