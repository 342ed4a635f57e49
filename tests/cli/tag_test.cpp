// `adec tag --title` changes the title and nothing else, in every format: long texts, full
// dates, track totals and cover art stay exactly as they were (read back with mutagen).
#include <gtest/gtest.h>

#include <algorithm>

#include "adec.h"
#include "cli/cli_support.h"
#include "support/test_support.h"

namespace {

using adec_cli_test::RunAdec;
using adec_test::Quote;

// mutagen fills the file with values the record cannot hold, or dumps its tags as JSON
// (key -> repr of the values) without the title. argv: mode, kind, path.
const char* kMutagen = R"PY(
import json, sys, base64, hashlib
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TCOM, TRCK, TDRC, TYER, TDAT, APIC, COMM
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import Picture
from mutagen.mp4 import MP4, MP4Cover
mode, kind, path = sys.argv[1:4]
long_artist = 'Artist with a name far longer than one hundred and twenty-seven bytes ' * 3 + '\u00e9'
long_album = 'An album title that goes on and on ' * 6
long_composer = 'Composer ' * 30
art = bytes(range(256)) * 40
if mode == 'fill':
    if kind in ('id3v23', 'id3v24', 'aac'):
        t = ID3()
        t.add(TIT2(encoding=3, text='Old title'))
        t.add(TPE1(encoding=3, text=long_artist))
        t.add(TALB(encoding=3, text=long_album))
        t.add(TCON(encoding=3, text='Progressive Rock'))
        t.add(TCOM(encoding=3, text=long_composer))
        t.add(TRCK(encoding=3, text='7/12'))
        t.add(TDRC(encoding=3, text='2005-03-01'))
        t.add(COMM(encoding=3, lang='eng', desc='', text='a comment'))
        t.add(APIC(encoding=3, mime='image/png', type=3, desc='cover', data=art))
        t.save(path, v2_version=3 if kind != 'id3v24' else 4, v1=2 if kind == 'id3v23' else 0)
    elif kind == 'ogg':
        f = OggVorbis(path)
        f['title'] = 'Old title'; f['artist'] = long_artist; f['album'] = long_album
        f['genre'] = 'Progressive Rock'; f['composer'] = long_composer
        f['tracknumber'] = '7/12'; f['date'] = '2005-03-01'; f['comment'] = 'a comment'
        p = Picture(); p.type = 3; p.mime = 'image/png'; p.data = art
        f['metadata_block_picture'] = base64.b64encode(p.write()).decode('ascii')
        f.save()
    elif kind == 'm4a':
        f = MP4(path)
        f['\xa9nam'] = 'Old title'; f['\xa9ART'] = long_artist; f['\xa9alb'] = long_album
        f['\xa9gen'] = 'Progressive Rock'; f['\xa9wrt'] = long_composer
        f['trkn'] = [(7, 12)]; f['\xa9day'] = '2005-03-01'; f['\xa9cmt'] = 'a comment'
        f['covr'] = [MP4Cover(art, imageformat=MP4Cover.FORMAT_PNG)]
        f.save()
    print('ok')
else:
    if kind == 'ogg':
        tags = {k: repr(v) for k, v in OggVorbis(path).tags.as_dict().items()}
        title = OggVorbis(path)['title']
        tkey = 'title'
    elif kind == 'm4a':
        f = MP4(path)
        tags = {k: repr([bytes(x) if isinstance(x, MP4Cover) else x for x in v]) for k, v in f.tags.items()}
        title = f['\xa9nam']
        tkey = '\xa9nam'
    else:
        t = ID3(path)  # 2.3 dates read back as one 2.4 TDRC, so old and new compare directly
        # a 2.4 tag is written as 2.3, which has no UTF-8: compare the values, not their encoding
        def values(frame):
            specs = frame._framespec + getattr(frame, '_optionalspec', [])
            return repr({s.name: getattr(frame, s.name, None) for s in specs if s.name != 'encoding'})
        tags = {k: values(v) for k, v in t.items()}
        title = t['TIT2'].text
        tkey = 'TIT2'
    tags.pop(tkey, None)
    tags = {k: v if len(v) < 300 else hashlib.sha1(v.encode()).hexdigest() for k, v in tags.items()}
    print(json.dumps({'title': [str(x) for x in title], 'others': tags}, sort_keys=True))
)PY";

// Passes the script through python -c, where sys.argv[0] is "-c", so mode, kind and path land in
// argv[1:4]. Mode and kind go unquoted and must stay plain words. In fill mode the last act is to
// print ok, so a script that raises earlier is caught when the caller compares the result with
// "ok\n". In dump mode the result is one line of JSON.
std::string Mutagen(const std::string& mode, const std::string& kind, const std::string& path) {
    return adec_test::RunCapture(std::string(adec_test::kPython) + " -c " + Quote(kMutagen) + " " + mode + " " + kind +
                                 " " + Quote(path));
}

// For each kind of tag, fills a fresh file through mutagen, dumps it, runs the program with a new
// title and dumps it again. An independent library does both the writing and the reading, so a
// mistake shared by the program's own reader and writer cannot hide a lost value.
TEST(TagOnlyTheTitle, KeepsEveryOtherValueInEveryFormat) {
    adec_test::TempDir dir;
    // The kind picks the script's branch and the file name, the format picks the music to make.
    // The two mp3 rows differ in the tag: version 2.3 with an ID3v1 block, or version 2.4 without
    // one. The aac row gets a 2.3 tag without that block.
    struct Case {
        const char* kind;
        const char* format;
    } cases[] = {{"id3v23", "mp3"}, {"id3v24", "mp3"}, {"aac", "aac"}, {"ogg", "ogg"}, {"m4a", "m4a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = dir.File(std::string(c.kind) + "." + c.format);
        adec_cli_test::MakeMusic(c.format, path, 1.5);
        ASSERT_EQ(Mutagen("fill", c.kind, path), "ok\n");
        const std::string before = Mutagen("dump", c.kind, path);
        // Proves that the filled date reached the dump, so the comparison below has real values to
        // work on.
        ASSERT_NE(before.find("2005"), std::string::npos) << before;
        const auto run = RunAdec("tag " + Quote(path) + " --title 'New title'");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string after = Mutagen("dump", c.kind, path);
        const auto old = adec_cli_test::ParseJson(before), now = adec_cli_test::ParseJson(after);
        // A second title beside the old one would also be wrong, so the count is checked before
        // the text.
        ASSERT_EQ(now["title"].items.size(), 1u);
        EXPECT_EQ(now["title"].items[0].text, "New title");
        // Equal counts, together with the loop finding every old key, mean that no key was added
        // either.
        EXPECT_EQ(old["others"].members.size(), now["others"].members.size()) << before << "\n" << after;
        for (const auto& [key, value] : old["others"].members) {
            EXPECT_TRUE(now["others"].Has(key)) << key;
            // A missing key is reported above; skipping its value lets the loop go on to the
            // remaining keys.
            if (now["others"].Has(key)) {
                // Values are compared as Python repr text. One of 300 characters or more, such as
                // the 10240 byte cover (256 * 40), is replaced by its SHA-1, so a change in it
                // shows up as a different digest.
                EXPECT_EQ(now["others"][key].text, value.text) << key;
            }
        }
    }
}

// The ID3v1 block keeps every field but the title.
TEST(TagOnlyTheTitle, KeepsTheOtherId3v1Fields) {
    adec_test::TempDir dir;
    const std::string path = dir.File("v1.mp3");
    adec_cli_test::MakeMusic("mp3", path, 1.0);
    // Of the script's kinds, only id3v23 saves with v1=2, which makes mutagen create the ID3v1
    // block this test needs.
    ASSERT_EQ(Mutagen("fill", "id3v23", path), "ok\n");
    const auto before = adec_test::ReadFile(path);
    ASSERT_EQ(RunAdec("tag " + Quote(path) + " --title 'New title'").status, 0);
    const auto after = adec_test::ReadFile(path);
    ASSERT_GE(after.size(), 128u);
    // An ID3v1 block is the last 128 bytes of the file: "TAG" at 0, the title in bytes 3 to 32,
    // the other fields from 33 on. Counting from the end keeps the two blocks comparable even if
    // the tag at the front changes size.
    std::vector<uint8_t> oldBlock(before.end() - 128, before.end()), newBlock(after.end() - 128, after.end());
    ASSERT_EQ(std::string(newBlock.begin(), newBlock.begin() + 3), "TAG");
    // This string is read up to the first zero byte, so the 9 letters must be followed by a zero
    // at offset 12. Remains of a longer title or padding with spaces would fail.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(newBlock.data()) + 3), "New title");
    // Compares the 95 bytes from 33 to 127 in one go, whatever field they belong to.
    EXPECT_TRUE(std::equal(oldBlock.begin() + 33, oldBlock.end(), newBlock.begin() + 33));
}

// An Ogg file takes a composer: mutagen reads back the COMPOSER comment, and the program too.
TEST(TagOnlyTheTitle, OggTakesAComposer) {
    adec_test::TempDir dir;
    const std::string path = dir.File("c.ogg");
    adec_cli_test::MakeMusic("ogg", path, 1.0);
    const auto run = RunAdec("tag " + Quote(path) + " --composer Bach");
    ASSERT_EQ(run.status, 0) << run.err;
    // mutagen returns a list of values for a key, so the printed ['Bach'] also shows that exactly
    // one composer was written.
    const std::string read = "import sys\nfrom mutagen.oggvorbis import OggVorbis\nprint(OggVorbis(sys.argv[1])['composer'])\n";
    EXPECT_EQ(adec_test::RunCapture(std::string(adec_test::kPython) + " -c " + Quote(read) + " " + Quote(path)),
              "['Bach']\n");
    EXPECT_EQ(adec_cli_test::ParseJson(RunAdec("info " + Quote(path)).out)["Composer"].text, "Bach");
}

}  // namespace

namespace {

// Builds a record for the library call. The zeroed start leaves all other fields empty and ends
// both texts with a zero. The copies check no bounds, so path and title must be shorter than their
// fields, and each path byte becomes one wide unit, which is right for ASCII only.
TMetaDataW WideRecord(const std::string& path, const std::u16string& title) {
    TMetaDataW w{};
    std::copy(path.begin(), path.end(), w.FilePath);  // ASCII temporary paths
    std::copy(title.begin(), title.end(), w.Title);
    return w;
}

// Calls the library directly instead of running the program, to pin down its results: 0 for
// success, including when there is nothing to do, and 1 for failure.
TEST(UpdateFileEx, WritesNothingWithoutFieldsAndFailsOnMissingFiles) {
    adec_test::TempDir dir;
    const std::string path = dir.File("a.ogg");
    adec_cli_test::MakeMusic("ogg", path, 1.0);
    const auto before = adec_test::ReadFile(path);
    TMetaDataW w = WideRecord(path, u"Changed");
    // The record holds a new title, but the field mask is empty: the call succeeds and the file
    // keeps every byte.
    EXPECT_EQ(UpdateFileEx(&w, 0), 0);
    EXPECT_EQ(adec_test::ReadFile(path), before);
    TMetaDataW missing = WideRecord(dir.File("missing.ogg"), u"x");
    EXPECT_EQ(UpdateFileEx(&missing, ADEC_FIELD_TITLE), 1);
    // A null record must come back as a failure even when all fields are asked for.
    EXPECT_EQ(UpdateFileEx(nullptr, ADEC_FIELD_ALL), 1);
    // Title only: the artist, year and track that oggenc wrote stay.
    ASSERT_EQ(UpdateFileEx(&w, ADEC_FIELD_TITLE), 0);
    const auto run = RunAdec("info " + Quote(path));
    const auto m = adec_cli_test::ParseJson(run.out);
    EXPECT_EQ(m["Title"].text, "Changed");
    // The record's own artist, year and track are empty or zero, so a call that ignored the mask
    // would have wiped these values.
    EXPECT_EQ(m["Artist"].text, "Artist");
    EXPECT_EQ(m["Year"].Int(), 2021);
    EXPECT_EQ(m["Track"].Int(), 3);
}

}  // namespace
