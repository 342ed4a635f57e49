// A track number written over a track text with a total keeps the total, in every tag writer:
// the files are tagged and read back by mutagen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adec.h"
#include "support/test_support.h"

namespace {

using adec_test::Quote;

// Runs a script with the path as its first argument and the text as its second. Errors of Python
// are joined to the output, so a script that only writes has worked exactly when the result is
// empty.
std::string Mutagen(const std::string& script, const std::string& path, const std::string& arg = "") {
    return adec_test::RunCapture(std::string(adec_test::kPython) + " -c " + Quote(script) + " " + Quote(path) + " " +
                                 Quote(arg) + " 2>&1");
}

// Starts from an empty ID3 tag, so the track text is the only frame in it. Encoding 3 is UTF-8.
const char* kSetId3 = "import sys\nfrom mutagen.id3 import ID3, TRCK\nt = ID3()\nt.add(TRCK(encoding=3, text=sys.argv[2]))\nt.save(sys.argv[1])\n";
// A dash stands for a missing track, so a removed field can be told from an empty text or a failed
// script.
const char* kGetId3 = "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\nprint(t['TRCK'].text[0] if 'TRCK' in t else '-')\n";
const char* kSetOgg = "import sys, mutagen.oggvorbis as o\nf = o.OggVorbis(sys.argv[1])\nf['TRACKNUMBER'] = sys.argv[2]\nf.save()\n";
const char* kGetOgg = "import sys, mutagen.oggvorbis as o\nf = o.OggVorbis(sys.argv[1])\nprint(f['tracknumber'][0] if 'tracknumber' in f else '-')\n";
// MP4 stores a pair of numbers. Python's int ignores the blanks and the leading zero, so "07 / 12"
// becomes (7, 12), and a text without a slash gets the total 0.
const char* kSetMp4 =
    "import sys, mutagen.mp4 as m\nf = m.MP4(sys.argv[1])\nn, _, t = sys.argv[2].partition('/')\n"
    "f['trkn'] = [(int(n), int(t or 0))]\nf.save()\n";
// Puts the pair back into the form of the text tags, leaving out a total of 0, so that one
// expected text serves every format.
const char* kGetMp4 =
    "import sys, mutagen.mp4 as m\nf = m.MP4(sys.argv[1])\nn, t = f['trkn'][0] if 'trkn' in f else (0, 0)\n"
    "print('-' if n == 0 and t == 0 else (str(n) + '/' + str(t) if t else str(n)))\n";

TEST(TrackTotal, IsKeptByEveryWriter) {
    adec_test::TempDir dir;
    const std::string wav = dir.File("s.wav");
    adec_test::SynthWav(wav, 2, 44100, 2);
    ASSERT_EQ(adec_test::Run("lame --quiet -b 128 " + Quote(wav) + " " + Quote(dir.File("src.mp3")) + " && ffmpeg -v quiet -i " +
                             Quote(wav) + " -c:a aac " + Quote(dir.File("src.m4a")) + " && ffmpeg -v quiet -i " +
                             Quote(wav) + " -c:a aac -f adts " + Quote(dir.File("src.aac"))),
              0);
    adec_test::EncodeOgg(wav, dir.File("src.ogg"));
    // The MP3 and the ADTS file share the ID3 scripts, as both carry their tag in that form.
    struct Format {
        const char* ext;
        const char *set, *get;
    } formats[] = {{"mp3", kSetId3, kGetId3}, {"aac", kSetId3, kGetId3}, {"ogg", kSetOgg, kGetOgg}, {"m4a", kSetMp4, kGetMp4}};
    // A new number replaces only the part before the slash: 8 over "7/12" gives "8/12". Track 0
    // removes the field together with its total.
    struct Case {
        const char* old;
        int track;
        const char* expect;
    } cases[] = {
        {"7/12", 8, "8/12"}, {"7", 8, "8"}, {"07 / 12", 9, "9/12"}, {"7/12", 0, "-"},
    };
    for (const auto& f : formats) {
        for (const auto& c : cases) {
            const std::string path = dir.File(std::string("t.") + f.ext);
            // Each case starts from an untagged copy, so nothing written by the case before can be
            // mistaken for a kept total.
            ASSERT_EQ(adec_test::Run("cp " + Quote(dir.File(std::string("src.") + f.ext)) + " " + Quote(path)), 0);
            ASSERT_EQ(Mutagen(f.set, path, c.old), "") << f.ext;
            TMetaData meta;
            std::memset(&meta, 0, sizeof meta);
            std::strcpy(meta.FilePath, path.c_str());
            meta.Track = static_cast<uint8_t>(c.track);
            ASSERT_EQ(UpdateFileExA(&meta, ADEC_FIELD_TRACK, nullptr), ADEC_OK) << f.ext << " " << c.old;
            // the MP4 item holds numbers: "07 / 12" went in as 7 of 12
            EXPECT_EQ(Mutagen(f.get, path), std::string(c.expect) + "\n") << f.ext << " " << c.old;
        }
    }
}

}  // namespace
