// The tag verb: writes the fields named on the command line into the file's tags.
#include <cstdio>
#include <cstring>

#include "json.h"
#include "text.h"
#include "verbs.h"

namespace adec_cli {
namespace {

// The wide record's text field that an option writes.
adec_char16* WideField(TMetaDataW& w, const std::string& option) {
    if (option == "--title") return w.Title;
    if (option == "--artist") return w.Artist;
    if (option == "--album") return w.Album;
    if (option == "--genre") return w.Genre;
    if (option == "--composer") return w.Composer;
    // TagVerb passes only names from kTextOptions, each of which has a branch above.
    return nullptr;
}

// The size is in 16-bit units, not bytes, as ToUtf16Field is given it everywhere here. The local
// record serves only sizeof and its contents are never read.
size_t WideSize(const std::string& option) {
    TMetaDataW w;
    if (option == "--genre") return sizeof w.Genre / sizeof w.Genre[0];
    return sizeof w.Title / sizeof w.Title[0];  // title, artist, album and composer share a size
}

// A name added here also needs a branch in WideField, the right size in WideSize and a place in
// the option set that TagVerb gives to ParseArgs.
const char* const kTextOptions[] = {"--title", "--artist", "--album", "--genre", "--composer"};

// The wide record of the file as it is now, so fields not named on the line keep their values.
void WideFromRecord(const TMetaData& m, TMetaDataW& w) {
    // Clears the whole record first, so whatever is not filled in below is zero.
    std::memset(&w, 0, sizeof w);
    // The path travels inside the record: UpdateFile is given nothing else to tell it which file
    // to change.
    ToUtf16Field(Field(m.FilePath, sizeof m.FilePath), w.FilePath, sizeof w.FilePath / sizeof w.FilePath[0]);
    ToUtf16Field(Field(m.Title, sizeof m.Title), w.Title, sizeof w.Title / sizeof w.Title[0]);
    ToUtf16Field(Field(m.Artist, sizeof m.Artist), w.Artist, sizeof w.Artist / sizeof w.Artist[0]);
    ToUtf16Field(Field(m.Album, sizeof m.Album), w.Album, sizeof w.Album / sizeof w.Album[0]);
    ToUtf16Field(Field(m.Genre, sizeof m.Genre), w.Genre, sizeof w.Genre / sizeof w.Genre[0]);
    ToUtf16Field(Field(m.Composer, sizeof m.Composer), w.Composer, sizeof w.Composer / sizeof w.Composer[0]);
    w.Year = static_cast<int16_t>(m.Year);
    w.Track = m.Track;
}

const char* UpdateFailure(int rc) {
    return rc == 1 ? "cannot open file" : "the tags could not be written";
}

}  // namespace

// Reads the file's record, lays the given fields over it, writes the whole record back and prints
// what a second read finds. Errors in the command line return through UsageError before UpdateFile
// is called; failures with the file return 1.
int TagVerb(const Args& args) {
    const ParsedArgs parsed =
        ParseArgs(args, {"--title", "--artist", "--album", "--genre", "--composer", "--year", "--track"}, {"--pretty"});
    if (!parsed.error.empty()) return UsageError("tag", parsed.error);
    if (parsed.positional.size() != 1) return UsageError("tag", "takes one file");
    // --pretty is a flag and is not kept in values, so giving it alone still counts as no field.
    if (parsed.values.empty()) return UsageError("tag", "no field to write given");
    long long year = 0, track = 0;
    // ParseArgs is told that --year takes a value, so when Has is true the entry is in values and
    // at() finds it. The && keeps at() from being called otherwise.
    if (parsed.Has("--year") && !ParseInt(parsed.values.at("--year"), 0, 9999, year)) {
        return UsageError("tag", "--year takes a year from 0 to 9999 (0 removes it)");
    }
    if (parsed.Has("--track") && !ParseInt(parsed.values.at("--track"), 0, 255, track)) {
        return UsageError("tag", "--track takes a number from 0 to 255 (0 removes it)");
    }
    const std::string& path = parsed.positional[0];
    CAdec dec;
    TMetaData meta;
    std::string error;
    if (!ReadRecord(path, dec, meta, error)) {
        std::fprintf(stderr, "adec tag: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    TMetaDataW wide;
    WideFromRecord(meta, wide);
    for (const char* option : kTextOptions) {
        if (!parsed.Has(option)) continue;
        // A text that does not fit ends the verb here. Options handled earlier in the loop have
        // changed only the local record, so the file is still as it was.
        if (!ToUtf16Field(parsed.values.at(option), WideField(wide, option), WideSize(option))) {
            return UsageError("tag", std::string(option) + " text is too long");
        }
    }
    // Copied only when given, because year is 0 otherwise and would wipe the value taken from the
    // file. An explicit 0 does replace it.
    if (parsed.Has("--year")) wide.Year = static_cast<int16_t>(year);
    if (parsed.Has("--track")) wide.Track = static_cast<uint8_t>(track);
    const int rc = UpdateFile(&wide);
    if (rc != 0) {
        std::fprintf(stderr, "adec tag: %s: %s\n", path.c_str(), UpdateFailure(rc));
        return 1;
    }
    // A fresh object reads the file again, so the JSON shows what was stored, not what was asked
    // for. When this read fails the status is 1 although the tags were written, which is why the
    // message says so.
    CAdec reread;
    if (!ReadRecord(path, reread, meta, error)) {
        std::fprintf(stderr, "adec tag: %s: written, but cannot be read back: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    JsonObject obj;
    AddMetaData(obj, meta);
    PrintJson(obj.Str(), parsed.Has("--pretty"));
    return 0;
}

}  // namespace adec_cli
