// The record of every kind of file the test suites make, against the values kept in
// tests/data/info_golden.jsonl: the reading code may get faster, its answers may not change.
// ADEC_WRITE_GOLDEN=PATH writes the lines of this build to PATH instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "aac/aac_fixtures.h"
#include "cli/cli_support.h"
#include "support/test_support.h"

namespace {

using adec_test::Quote;
using adec_test::Run;

// One file to make. A new entry needs its line in the golden file too, since the comparison wants
// equal counts.
struct Recipe {
    // Also the file's name in the golden lines. The extension matters: ffmpeg picks the container
    // from it when the command has no -f.
    const char* name;
    const char* wav;      // the source: "SECONDS RATE CHANNELS"
    const char* command;  // made from $WAV into $OUT
};

// Encoder options as the suites use them, plus the tag forms each reader knows.
const Recipe kRecipes[] = {
    {"cbr128.mp3", "3 44100 2", "lame --quiet -b 128 --id3v2-only --tt 'Title mp3' --ta Artist --tl Album --ty 2021 --tn 3 $WAV $OUT"},
    {"cbr-noinfo.mp3", "3 44100 2", "lame --quiet -b 192 -t $WAV $OUT"},
    {"vbr-xing.mp3", "4 44100 2", "lame --quiet -V 4 $WAV $OUT"},
    {"abr.mp3", "3 44100 2", "lame --quiet --abr 96 $WAV $OUT"},
    {"mono48.mp3", "2 48000 1", "lame --quiet -b 64 $WAV $OUT"},
    {"mpeg2.mp3", "3 22050 2", "lame --quiet -b 32 $WAV $OUT"},
    {"mpeg25.mp3", "3 11025 1", "lame --quiet -b 16 $WAV $OUT"},
    {"id3v1.mp3", "2 44100 2",
     "lame --quiet -b 128 --id3v1-only --tt 'One title' --ta 'One artist' --tl 'One album' --ty 1987 --tn 9 --tg Rock "
     "$WAV $OUT"},
    {"id3v22.mp3", "2 44100 2",
     "lame --quiet -b 128 $WAV $OUT && /usr/bin/python3 -c \"import sys; f=lambda i,t: i+(len(t)+1).to_bytes(3,'big')+b'\\0'+t; "
     "b=f(b'TT2',b'Two two')+f(b'TP1',b'Art')+f(b'TCO',b'(13)')+f(b'TRK',b'4/10')+f(b'TYE',b'1995')+bytes(64); n=len(b); "
     "a=open(sys.argv[1],'rb').read(); open(sys.argv[1],'wb').write(b'ID3\\2\\0\\0'+bytes([n>>21&127,n>>14&127,n>>7&127,n&127])+b+a)\" $OUT"},
    {"id3v23.mp3", "2 44100 2",
     "lame --quiet -b 128 $WAV $OUT && /usr/bin/python3 -c \"import sys, os; from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TCOM, TRCK, TYER, TDRC, APIC; t=ID3(); "
     "t.add(TIT2(encoding=1,text='\\u2603 snow')); t.add(TPE1(encoding=1,text='\\u00c4rtist')); t.add(TALB(encoding=0,text='Alb')); "
     "t.add(TCON(encoding=0,text='Jazz')); t.add(TCOM(encoding=0,text='Comp')); t.add(TRCK(encoding=0,text='07')); "
     "t.add(TYER(encoding=0,text='2003')); t.add(APIC(encoding=0,mime='image/png',type=3,desc='',data=bytes(range(256))*40)); "
     "t.save(sys.argv[1], v2_version=3, v1=2)\" $OUT"},
    {"id3v24.mp3", "2 44100 2",
     "lame --quiet -b 128 $WAV $OUT && /usr/bin/python3 -c \"import sys; from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TCOM, TRCK, TYER, TDRC, APIC; t=ID3(); "
     "t.add(TIT2(encoding=3,text='Zw\\u00f6lf')); t.add(TPE1(encoding=2,text='Be16')); t.add(TDRC(encoding=3,text='2011-05-06')); "
     "t.add(TRCK(encoding=3,text='12/14')); t.add(TCON(encoding=3,text='Electronic')); t.add(TCOM(encoding=3,text='C\\u00f6mp')); "
     "t.save(sys.argv[1], v2_version=4)\" $OUT"},
    {"tagged.aac", "2 44100 2",
     "ffmpeg -loglevel error -y -i $WAV -c:a aac -b:a 96k -f adts $OUT && /usr/bin/python3 -c \"import sys; "
     "from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TCOM, TRCK, TYER, TDRC, APIC; t=ID3(); t.add(TIT2(encoding=0,text='Raw')); t.add(TPE1(encoding=0,text='Adts')); "
     "t.add(TYER(encoding=0,text='2000')); t.save(sys.argv[1], v2_version=3, v1=2)\" $OUT"},
    {"music.aac", "3 44100 2", "ffmpeg -loglevel error -y -i $WAV -c:a aac -b:a 96k -f adts $OUT"},
    {"music.m4a", "3 44100 2",
     "ffmpeg -loglevel error -y -i $WAV -c:a aac -b:a 96k -metadata title='Title m4a' -metadata artist=Artist "
     "-metadata album=Album -metadata date=2021 -metadata track=3 $OUT"},
    {"mutagen.m4a", "2 44100 2",
     "ffmpeg -loglevel error -y -i $WAV -c:a aac -b:a 64k $OUT && /usr/bin/python3 -c \"import sys; "
     "from mutagen.mp4 import MP4; f=MP4(sys.argv[1]); f['\\xa9nam']=['N\\u00e4me']; f['\\xa9ART']=['A']; f['\\xa9alb']=['B']; "
     "f['\\xa9gen']=['Ambient']; f['\\xa9day']=['1984-02-03']; f['trkn']=[(5,9)]; f['\\xa9wrt']=['W']; f.save()\" $OUT"},
    {"music.ogg", "3 44100 2",
     "oggenc -Q -q 2 -t 'Title ogg' -a Artist -l Album -d 2021 -N 3 -o $OUT $WAV"},
    {"mono22.ogg", "3 22050 1", "oggenc -Q -q 0 -G Folk -c COMPOSER=Someone -c TRACKNUMBER=2/3 -o $OUT $WAV"},
    {"high.oga", "2 48000 2", "oggenc -Q -q 8 -d 1999-12-31 -o $OUT $WAV"},
    {"tagged.flac", "3 44100 2",
     "flac --silent -5 -T TITLE=Flac -T ARTIST=Art -T ALBUM=Alb -T DATE=2019 -T TRACKNUMBER=4 -T GENRE=Folk "
     "-T COMPOSER=Comp -o $OUT $WAV"},
    {"mono48.flac", "2 48000 1", "flac --silent -8 -o $OUT $WAV"},
    // Two logical streams one after the other: the record is the first one's.
    {"chained.ogg", "2 44100 2",
     "oggenc -Q -q 2 -t First -o $OUT.1 $WAV && sox -R $WAV -r 22050 -c 1 $WAV.2.wav && "
     "oggenc -Q -q 5 -t Second -o $OUT.2 $WAV.2.wav && cat $OUT.1 $OUT.2 > $OUT && rm $OUT.1 $OUT.2 $WAV.2.wav"},
};

const char* kAacFixtures[] = {"stereo48.aac", "stereo48.m4a", "mono44.aac",   "mono44.m4a",   "surround48.aac",
                              "surround48.m4a", "stereo22.aac", "stereo22.m4a", "stereo24.m4a", "tagged.m4a",
                              "long48.m4a",     "long48.aac"};

// Works from left to right and goes on searching behind the inserted text, so a `to` that contains
// `from` cannot make it loop. With an empty `to` it resumes at the same index: cutting "g/" from
// "g/a g/b" gives "a g/b", then "a b". `from` must not be empty, because an empty string is found
// at every position.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

// The source WAVs go to the directory above the returned folder, so that adec, which is given the
// folder, reports on the finished files only. Failures are noted with EXPECT because gtest's
// ASSERT macros need a function that returns void.
std::string MakeFolder(const adec_test::TempDir& dir) {
    const std::string folder = dir.File("golden");
    std::filesystem::create_directories(folder);
    for (const Recipe& r : kRecipes) {
        double seconds = 0;
        int rate = 0, channels = 0;
        // "3 44100 2" is read as 3 seconds, a rate of 44100 and 2 channels.
        std::istringstream(r.wav) >> seconds >> rate >> channels;
        const std::string wav = dir.File(std::string(r.name) + ".wav");
        adec_test::SynthWav(wav, seconds, rate, channels);
        // The shell joins text that touches a quoted word, so $OUT.1 in a recipe names the output
        // path with .1 added.
        const std::string cmd = Replace(Replace(r.command, "$WAV", Quote(wav)), "$OUT", Quote(folder + "/" + r.name));
        // A failed command is reported with its text, and the remaining recipes still run.
        EXPECT_EQ(Run(cmd), 0) << cmd;
    }
    for (const char* name : kAacFixtures) std::filesystem::copy_file(aac_test::Fixture(name), folder + "/suite-" + name);
    adec_test::WriteFile(folder + "/suite-adif.aac",
                         aac_test::AdifFromAdts(adec_test::ReadFile(aac_test::Fixture("stereo48.aac"))));
    std::filesystem::copy_file(aac_test::VideoFirstMp4(), folder + "/suite-video-first.mp4");
    std::filesystem::copy_file(adec_test::SamplePath("tones.ogg"), folder + "/sample-tones.ogg");
    return folder;
}

TEST(InfoGolden, EveryRecordKeepsItsValues) {
    adec_test::TempDir dir;
    const std::string folder = MakeFolder(dir);
    // The lines are matched with the golden ones by position further down, so their order must be
    // the same whichever of the four jobs ends first.
    const auto run = adec_cli_test::RunAdec("info --jobs 4 " + Quote(folder));
    ASSERT_EQ(run.status, 0) << run.err;
    // Paths relative to the folder, so the lines do not depend on where the run happens.
    const std::string lines = Replace(run.out, folder + "/", "");
    // The folder is already cut from the paths here, so the written text can serve as the new
    // golden file. GTEST_SKIP returns from the test, so such a run compares nothing and shows as
    // skipped, not passed.
    if (const char* out = std::getenv("ADEC_WRITE_GOLDEN")) {
        std::ofstream(out) << lines;
        GTEST_SKIP() << "wrote " << out;
    }
    // Member by member: the schema only grows, so members added since the golden lines were
    // made are not compared; every member they hold must keep its value.
    const std::string golden = adec_test::DataPath("info_golden.jsonl");
    std::ifstream want_in(golden);
    ASSERT_TRUE(want_in) << golden;
    std::vector<adec_cli_test::Json> want;
    // Unlike ParseLines, this loop does not pass over empty lines: one in the golden file makes
    // ParseJson throw.
    for (std::string line; std::getline(want_in, line);) want.push_back(adec_cli_test::ParseJson(line));
    const std::vector<adec_cli_test::Json> got = adec_cli_test::ParseLines(lines);
    // This has to stop the test, because the loop below indexes `got` by the positions of `want`.
    // A file added to the folder without a golden line is caught here.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const std::string name = want[i]["FilePath"].text;
        // The two lines must speak of the same file. If this fails, the differences reported after
        // it come from comparing two different files.
        EXPECT_EQ(got[i]["FilePath"].text, name);
        for (const auto& [key, value] : want[i].members) {
            // Has must hold before the lookups below, because operator[] throws on an absent
            // member and its message would not name the file.
            ASSERT_TRUE(got[i].Has(key)) << name << ": " << key;
            // A field that a kind does not use keeps its default: a string has number 0 and a
            // number has empty text, so both can be compared without a switch. The kind tells null
            // from an empty string, which agree in text and number.
            EXPECT_EQ(got[i][key].kind, value.kind) << name << ": " << key;
            EXPECT_EQ(got[i][key].text, value.text) << name << ": " << key;
            // Exact comparison of doubles works here: both sides went through the same decimal
            // parsing, so equal digits give equal values.
            EXPECT_EQ(got[i][key].number, value.number) << name << ": " << key;
        }
    }
}

}  // namespace
