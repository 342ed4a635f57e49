/*
 * Maps the record's fields to comment keys in both directions. Reading looks up each key and
 * leaves a field alone when its key is absent. Writing goes through one key table twice: first to
 * place new or kept values for the record's keys, then to pass over those keys while the remaining
 * old comments are copied. The resulting list holds views, not copies, so the old comments, the
 * record and the RecordComments object must all outlive its use.
 */
#include "xiph/comment_fields.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/utf.h"
#include "util/text_helpers.h"

namespace adec::xiph {
namespace {

// The key each record field is written under, in the order they lead a rewritten list.
struct KeyedField {
    std::string_view key;
    uint32_t field;
};
// The order is relied on twice: the constructor's values array runs parallel to it, and COMPOSER
// must stay last because KeyCount leaves it out by shortening the count.
constexpr std::array<KeyedField, 7> kKeys{{{"TITLE", ADEC_FIELD_TITLE},
                                           {"ARTIST", ADEC_FIELD_ARTIST},
                                           {"ALBUM", ADEC_FIELD_ALBUM},
                                           {"TRACKNUMBER", ADEC_FIELD_TRACK},
                                           {"DATE", ADEC_FIELD_YEAR},
                                           {"GENRE", ADEC_FIELD_GENRE},
                                           {"COMPOSER", ADEC_FIELD_COMPOSER}}};

size_t KeyCount(FieldKeys keys) { return keys.composer ? kKeys.size() : kKeys.size() - 1; }

// A text that fills its array has no terminator, so the length is bounded by the array's size.
std::string_view Field(const char* text, size_t size) { return {text, strnlen(text, size)}; }

// True when the comment is under the key of one of the record's fields.
bool OwnedKey(std::string_view comment, FieldKeys keys) {
    // A comment without "=" counts as its own key here, so a bare "TITLE" is owned too.
    const std::string_view key = CommentKey(comment);
    for (size_t i = 0; i < KeyCount(keys); ++i) {
        if (KeyEquals(key, kKeys[i].key)) return true;
    }
    return false;
}

}  // namespace

void ReadRecordFields(const CommentLookup& comments, TMetaData* meta, FieldKeys keys) {
    auto text = [&](std::string_view key, char* field, size_t size) {
        if (auto value = comments.Find(key)) platform::CopyUtf8Field(field, size, *value);
    };
    text("Artist", meta->Artist, sizeof meta->Artist);
    text("Album", meta->Album, sizeof meta->Album);
    text("Title", meta->Title, sizeof meta->Title);
    if (auto value = comments.Find("TrackNumber")) meta->Track = static_cast<uint8_t>(util::LeadingNumber(*value) & 0xFF);
    text("Genre", meta->Genre, sizeof meta->Genre);
    if (auto value = comments.Find("Date")) meta->Year = static_cast<int32_t>(util::LeadingNumber(*value));
    if (keys.composer) text("Composer", meta->Composer, sizeof meta->Composer);
}

RecordComments::RecordComments(const std::vector<std::string_view>& old, const TMetaData& meta, uint32_t fields,
                               FieldKeys keys)
    : year_(meta.Year != 0 ? std::to_string(meta.Year) : std::string()) {  // 0: no year known
    std::string_view oldTrack;
    for (std::string_view comment : old) {
        if (KeyEquals(CommentKey(comment), "TRACKNUMBER")) {
            // The clamp matters for a bare "TRACKNUMBER" without "=": its 11 characters plus one
            // would start past the end, and substr would throw.
            oldTrack = comment.substr(std::min(comment.size(), CommentKey(comment).size() + 1));
            break;
        }
    }
    track_ = util::TrackTextKeepingTotal(meta.Track, oldTrack);
    // track_ must be set before this, as the array takes views of it and of year_.
    const std::array<std::string_view, 7> values{Field(meta.Title, sizeof meta.Title),
                                                 Field(meta.Artist, sizeof meta.Artist),
                                                 Field(meta.Album, sizeof meta.Album),
                                                 track_,
                                                 year_,
                                                 Field(meta.Genre, sizeof meta.Genre),
                                                 Field(meta.Composer, sizeof meta.Composer)};
    const bool everyField = (fields & ADEC_FIELD_ALL) == ADEC_FIELD_ALL;
    for (size_t i = 0; i < KeyCount(keys); ++i) {
        const bool keepOldComposer = kKeys[i].field == ADEC_FIELD_COMPOSER && everyField && values[i].empty();
        if ((fields & kKeys[i].field) != 0 && !keepOldComposer) {
            // One new comment stands in for every old one under the key, and an empty value
            // removes them all.
            if (!values[i].empty()) list_.push_back({kKeys[i].key, values[i]});
            continue;
        }
        // For a field that is not being changed, all old comments under its key are kept, so
        // several ARTIST entries survive.
        for (std::string_view comment : old) {
            if (KeyEquals(CommentKey(comment), kKeys[i].key)) list_.push_back({{}, comment});
        }
    }
    // When the format has no composer key, an old COMPOSER is not owned and is carried over here
    // like any unknown comment.
    for (std::string_view comment : old) {
        if (!OwnedKey(comment, keys)) list_.push_back({{}, comment});
    }
}

}  // namespace adec::xiph
