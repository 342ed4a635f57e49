#include "tag_verb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "adec.h"

namespace adec_cli {

const char* const kTagUsage = "adec tag FILE [--title T] [--artist A] [--album B] [--genre G] [--year Y] "
                              "[--track N] [--composer C]";
const char* const kTagHelp =
    "Writes the given tags into FILE and changes nothing else: the other tags keep their values exactly "
    "(long texts, full dates, track totals, pictures). An empty text or 0 clears one. Ogg Vorbis and Opus files take "
    "no --composer.";

namespace {

struct TagEdits {
    std::optional<std::string> title, artist, album, genre, composer;
    std::optional<long> year, track;
};

// The code point at s[i], advancing i; a broken sequence gives U+FFFD.
char32_t NextCodePoint(const std::string& s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    const int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (extra == 0) return 0xFFFD;
    char32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Stores text in a wide field, cut to fit with its terminator (never inside a surrogate pair).
template <size_t N>
void PutWide(char16_t (&field)[N], const std::string& utf8) {
    const std::u16string text = Utf16(utf8);
    size_t n = std::min(text.size(), N - 1);
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field);
}

bool ParseNumber(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0 && value >= low && value <= high;
}

std::optional<std::string>* TextOption(TagEdits& edits, const std::string& option) {
    if (option == "--title") return &edits.title;
    if (option == "--artist") return &edits.artist;
    if (option == "--album") return &edits.album;
    if (option == "--genre") return &edits.genre;
    if (option == "--composer") return &edits.composer;
    return nullptr;
}

// FILE and the edits; false (with a message printed) on a usage error.
bool ParseArgs(const std::vector<std::string>& args, std::string& file, TagEdits& edits) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            if (!file.empty()) {
                std::fprintf(stderr, "adec tag: one file at a time (%s and %s given)\n", file.c_str(), a.c_str());
                return false;
            }
            file = a;
            continue;
        }
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "adec tag: %s needs a value\n", a.c_str());
            return false;
        }
        const std::string& v = args[++i];
        if (a == "--year" || a == "--track") {
            const bool year = a == "--year";
            long number = 0;
            if (!ParseNumber(v, 0, year ? 32767 : 255, number)) {
                std::fprintf(stderr, "adec tag: %s takes a number from 0 to %d, not '%s'\n", a.c_str(),
                             year ? 32767 : 255, v.c_str());
                return false;
            }
            (year ? edits.year : edits.track) = number;
        } else if (auto* text = TextOption(edits, a)) {
            *text = v;
        } else {
            std::fprintf(stderr, "adec tag: unknown option %s\n", a.c_str());
            return false;
        }
    }
    const bool nothingGiven = !edits.title && !edits.artist && !edits.album && !edits.genre && !edits.composer &&
                              !edits.year && !edits.track;
    if (file.empty() || nothingGiven) std::fprintf(stderr, "usage: %s\n", kTagUsage);
    return !file.empty() && !nothingGiven;
}

}  // namespace

int TagVerb(const std::vector<std::string>& args) {
    std::string file;
    TagEdits edits;
    if (!ParseArgs(args, file, edits)) return 2;
    if (file.size() >= sizeof TMetaData{}.FilePath) {
        std::fprintf(stderr, "adec tag: the path %s is too long\n", file.c_str());
        return 1;
    }
    // The file must be one the library reads; only the fields given are written (UpdateFileEx).
    TMetaData meta;
    std::memset(&meta, 0, sizeof meta);
    CAdec dec;
    if (!dec.Open(file.c_str())) {
        std::fprintf(stderr, "adec tag: cannot open %s\n", file.c_str());
        return 1;
    }
    dec.FillMetaData(&meta);
    if (meta.SampleRate == 0) {
        std::fprintf(stderr, "adec tag: %s is not a readable audio file; nothing written\n", file.c_str());
        return 1;
    }
    // The Ogg Vorbis and Opus branches keep no composer: refuse rather than report a value as
    // written that is not.
    if (edits.composer && (meta.CodecType == ADEC_CODEC_OGG || meta.CodecType == ADEC_CODEC_OPUS)) {
        const char* format = meta.CodecType == ADEC_CODEC_OGG ? "Ogg Vorbis" : "Opus";
        std::fprintf(stderr, "adec tag: %s: %s files hold no composer here; nothing written\n", file.c_str(), format);
        return 1;
    }
    TMetaDataW wide;
    std::memset(&wide, 0, sizeof wide);
    PutWide(wide.FilePath, file);
    uint32_t fields = 0;
    const auto take = [&fields](auto& field, const std::optional<std::string>& text, uint32_t bit) {
        if (!text) return;
        PutWide(field, *text);
        fields |= bit;
    };
    take(wide.Title, edits.title, ADEC_FIELD_TITLE);
    take(wide.Artist, edits.artist, ADEC_FIELD_ARTIST);
    take(wide.Album, edits.album, ADEC_FIELD_ALBUM);
    take(wide.Genre, edits.genre, ADEC_FIELD_GENRE);
    take(wide.Composer, edits.composer, ADEC_FIELD_COMPOSER);
    if (edits.year) wide.Year = static_cast<int16_t>(*edits.year), fields |= ADEC_FIELD_YEAR;
    if (edits.track) wide.Track = static_cast<uint8_t>(*edits.track), fields |= ADEC_FIELD_TRACK;
    const int rc = UpdateFileEx(&wide, fields);
    if (rc == 1) std::fprintf(stderr, "adec tag: cannot open %s\n", file.c_str());
    if (rc == 2) std::fprintf(stderr, "adec tag: the tags of %s could not be written; the file is unchanged\n", file.c_str());
    return rc == 0 ? 0 : 1;
}

}  // namespace adec_cli
