// The tag verb: edits the tags of one file through UpdateFileExA, writing only the fields given.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output.h"
#include "text.h"
#include "verbs.h"

namespace adec_cli {
namespace {

// Ties an option to its bit in the field mask and to its buffer in the record. The pointer leads
// into Run's local record and is valid only as long as that is; size includes the byte for the
// terminating zero.
struct TextField {
    const char* option;
    uint32_t bit;
    char* field;
    size_t size;
};

// Why the library could not write the tags, from the system's reason it handed back.
std::string WriteFailure(const std::string& path, int sysErrno) {
    const std::string folder = FolderOf(path);
    switch (sysErrno) {
        case EMLINK:
            return "the file has other hard links, so it can only be changed in place, and these tags do not fit "
                   "in the space of the old ones";
        case EACCES:
        case EPERM:
            // Replacing a file means creating another in its folder, so a folder without write
            // permission explains the refusal. With a writable folder the cause lies elsewhere and
            // the system's own words are kept.
            if (::access(folder.c_str(), W_OK) != 0) {
                return "the folder " + folder + " is read-only, so the file can only be changed in place, and these "
                       "tags do not fit in the space of the old ones";
            }
            return Reason(sysErrno);
        case EROFS: return "the file system is read-only";
        case ENOSPC: return "the disk is full";
        case EDQUOT: return "the disk quota is used up";
        case EFBIG: return "the new file would pass the file-size limit";
        // No reason was handed back, and the system's text for error 0 would read as success.
        case 0: return "the tags could not be written";
        default: return Reason(sysErrno);
    }
}

// Checks the command line in full, then tries reading the file, then fills the record and makes a
// single write. A usage error or an unreadable file therefore ends the run before anything is
// written.
int Run(const ParsedArgs& parsed) {
    if (parsed.positional.size() != 1) {
        return UsageError("tag", parsed.positional.empty() ? "no file given" : "takes one file at a time");
    }
    const std::string& file = parsed.positional[0];
    TMetaData meta;
    if (!RecordFor(file, meta)) return FileFailed("tag", file, "path too long");
    // The pointers lead into meta itself, so copying a text through this table fills the record
    // that is later written.
    const TextField texts[] = {{"--title", ADEC_FIELD_TITLE, meta.Title, sizeof meta.Title},
                               {"--artist", ADEC_FIELD_ARTIST, meta.Artist, sizeof meta.Artist},
                               {"--album", ADEC_FIELD_ALBUM, meta.Album, sizeof meta.Album},
                               {"--genre", ADEC_FIELD_GENRE, meta.Genre, sizeof meta.Genre},
                               {"--composer", ADEC_FIELD_COMPOSER, meta.Composer, sizeof meta.Composer}};
    // The mask tells UpdateFileExA which members of meta count. Giving --title X and --track 0
    // sets just those two bits, and the 0 then clears the track.
    uint32_t fields = 0;
    long long year = 0, track = 0;
    // A null pointer means the option was absent, which a parsed 0 could not show.
    if (const auto* v = parsed.Value("--year")) {
        if (!ParseInt(*v, 0, 32767, year)) return UsageError("tag", "--year takes a number from 0 to 32767");
        fields |= ADEC_FIELD_YEAR;
    }
    if (const auto* v = parsed.Value("--track")) {
        if (!ParseInt(*v, 0, 255, track)) return UsageError("tag", "--track takes a number from 0 to 255");
        fields |= ADEC_FIELD_TRACK;
    }
    // Has is true for an empty text as well, so an empty --title still sets its bit and clears the
    // title.
    for (const auto& t : texts) fields |= parsed.Has(t.option) ? t.bit : 0;
    if (fields == 0) {
        return UsageError("tag", "no tag to write: give at least one of --title, --artist, --album, --genre, --year, "
                                 "--track, --composer");
    }
    // The file must be one the library reads.
    TMetaData current;
    int sysErrno = 0;
    // Only the result code matters here. The values read are not merged into meta, because the
    // mask already keeps the fields that were not named.
    if (const int rc = AdecReadMetaData(file.c_str(), &current, nullptr, &sysErrno); rc != ADEC_OK) {
        return FileFailed("tag", file, InputFailure(file, rc, sysErrno) + "; nothing written");
    }
    // This only warns; the write goes ahead.
    if (const std::string misnamed = MisnamedWarning(file); !misnamed.empty()) Warn("tag", misnamed);
    for (const auto& t : texts) {
        const std::string* value = parsed.Value(t.option);
        if (value == nullptr) continue;
        // Done before measuring, because the replacement is three bytes long and can make the text
        // longer. The sizes in the warning are those of the corrected text.
        const std::string text = ValidUtf8(*value, "\xEF\xBF\xBD");
        // One byte of the buffer is held back for the terminating zero. The warning gives the kept
        // length separately from the limit, since a cut between characters can leave fewer bytes
        // than fit.
        const std::string_view kept = CutUtf8(text, t.size - 1);
        if (kept.size() < text.size()) {
            Warn("tag", std::string(t.option) + " is " + std::to_string(text.size()) + " bytes; the record holds " +
                            std::to_string(t.size - 1) + ", so its first " + std::to_string(kept.size()) +
                            " bytes are written");
        }
        // No terminator is copied, so the field relies on the bytes behind the text being zero
        // already.
        std::memcpy(t.field, kept.data(), kept.size());
    }
    // Without --year or --track these store 0, which has no effect because the matching bit is
    // clear. The casts cannot lose anything after the range checks above.
    meta.Year = static_cast<int32_t>(year);
    meta.Track = static_cast<uint8_t>(track);
    const int rc = UpdateFileExA(&meta, fields, &sysErrno);
    if (rc == ADEC_OK) return kExitOk;
    // Only this code gets the reasons that concern writing; the others are explained as in the
    // trial read.
    if (rc == ADEC_E_WRITE) {
        return FileFailed("tag", file, "not written: " + WriteFailure(file, sysErrno) + "; the file is unchanged");
    }
    return FileFailed("tag", file, InputFailure(file, rc, sysErrno) + "; nothing written");
}

}  // namespace

const Verb& TagVerb() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. The limits in the help repeat what Run enforces through its buffer sizes and
    // ParseInt ranges, so the two must change together.
    static const Verb verb{
        "tag", "FILE",
        "Writes the given tags into FILE and changes nothing else: the other tags keep their values exactly (long "
        "texts, full dates, track totals, pictures). An empty text or 0 clears one; a text longer than the record "
        "holds (127 bytes, 63 for the genre) is cut, with a warning. The file is replaced all at once: if anything "
        "fails it stays as it was.",
        {{"--title", 0, "T", "the title"},
         {"--artist", 0, "A", "the artist"},
         {"--album", 0, "B", "the album"},
         {"--genre", 0, "G", "the genre (a name; ID3v1 keeps the genre byte of that name)"},
         {"--year", 0, "Y", "the year, 0 to 32767 (0: none)"},
         {"--track", 0, "N", "the track number, 0 to 255 (0: none)"},
         {"--composer", 0, "C", "the composer"}},
        Run};
    return verb;
}

}  // namespace adec_cli
