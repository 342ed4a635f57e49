// The `adec tag` verb: edits given on the command line, the other tags kept.
#include <gtest/gtest.h>

#include "id3_fixtures.h"

using namespace id3_test;
using adec_test::Quote;

namespace {

// Runs the adec binary through the shell on files made afresh in a temporary folder, then judges
// the exit status and what mutagen reads back from the file. Tag() puts the command together and
// passes the status back, so a test names only the arguments. Paths go through Quote, since a
// shell parses the whole line.
std::string Adec() { return adec_test::BuildPath("adec"); }

int Tag(const std::string& args) { return adec_test::Run(Adec() + " tag " + args + " 2>/dev/null"); }

}  // namespace

TEST(CliTag, EditsAnMp3AndKeepsWhatIsNotGiven) {
    adec_test::TempDir dir;
    const std::string path = dir.File("song.mp3");
    adec_test::WriteFile(path, EncodedMp3());
    if (adec_test::Run(Adec() + " info " + Quote(path) + " >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "MP3 metadata is not read by this build";
    }
    ASSERT_EQ(Mutagen(path,
        "from mutagen.id3 import ID3, TIT2, TPE1, TCOM, APIC\n"
        "t = ID3()\nt.add(TIT2(encoding=3, text='Old')); t.add(TPE1(encoding=3, text='Keep \u00e9'))\n"
        "t.add(TCOM(encoding=3, text='Gone'))\n"
        "t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=b'PNGDATA'))\n"
        "t.save(path, v2_version=4)\nprint('ok')\n"), "ok\n");
    // The empty --composer text clears its field, which is why TCOM is missing from the frames
    // read back below.
    ASSERT_EQ(Tag(Quote(path) + " --title '\xD0\x96\xD1\x83\xD0\xBA' --year 2005 --track 7 --composer ''"), 0);
    // The version 4 tag comes back as version 3; translate=False keeps mutagen from showing TYER
    // as TDRC.
    EXPECT_EQ(Mutagen(path,
        "from mutagen.id3 import ID3\nt = ID3(path, translate=False, load_v1=False)\n"
        "print(t.version[1], sorted(t.keys()), t['TIT2'].text, t['TPE1'].text, t['TYER'].text, t['TRCK'].text,"
        " t.getall('APIC')[0].data)\n"),
        "3 ['APIC:', 'TIT2', 'TPE1', 'TRCK', 'TYER'] ['\xD0\x96\xD1\x83\xD0\xBA'] ['Keep \xC3\xA9'] ['2005'] ['7']"
        " b'PNGDATA'\n");
}

TEST(CliTag, EditsAnOgg) {
    adec_test::TempDir dir;
    const std::string path = dir.File("song.ogg");
    adec_test::SynthWav(dir.File("a.wav"), 1.0, 44100, 2);
    adec_test::EncodeOgg(dir.File("a.wav"), path, 2, "-t Before -a Artist");
    ASSERT_EQ(Tag(Quote(path) + " --title After --genre Jazz"), 0);
    EXPECT_EQ(Mutagen(path, "import mutagen.oggvorbis as o\nf = o.OggVorbis(path)\n"
                            "print(f['title'], f['artist'], f['genre'])\n"),
              "['After'] ['Artist'] ['Jazz']\n");
}

TEST(CliTag, UsageErrors) {
    adec_test::TempDir dir;
    const std::string path = dir.File("song.mp3");
    adec_test::WriteFile(path, EncodedMp3());
    EXPECT_EQ(Tag(""), 2);
    // The record holds the track number in one byte, so 255 is the highest that fits.
    EXPECT_EQ(Tag(Quote(path) + " --track 256"), 2);
    EXPECT_EQ(Tag(Quote(path) + " --year 19x9"), 2);
    EXPECT_EQ(Tag(Quote(path) + " --title"), 2);
    EXPECT_EQ(Tag(Quote(path) + " --colour red"), 2);
    EXPECT_EQ(Tag(Quote(path) + " " + Quote(path)), 2);
    // A file that can't be opened gives status 1, apart from the 2 of a malformed command line.
    EXPECT_EQ(Tag(Quote(dir.File("missing.mp3")) + " --title x"), 1);
    EXPECT_EQ(adec_test::ReadFile(path), EncodedMp3());  // nothing was written
}
