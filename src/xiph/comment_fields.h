#pragma once
// The record's tag fields as Vorbis comments: which key holds which field, read into the
// record and written back with the list's other comments kept.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adec.h"
#include "xiph/comment_list.h"

namespace adec::xiph {

// Which fields a format's comments carry beside the six that every one has (TITLE, ARTIST,
// ALBUM, TRACKNUMBER, DATE, GENRE).
struct FieldKeys {
    bool composer = false;  // COMPOSER
};

// Fills the record's text fields, Year and Track (the leading numbers of DATE and TRACKNUMBER,
// the track's low 8 bits) from the first comment under each key.
void ReadRecordFields(const CommentLookup& comments, TMetaData* meta, FieldKeys keys);

// The comments of a rewritten list: the record's keys lead in their fixed order, a field named
// in `fields` with its new value (none when it is empty, a year or track of 0), any other with
// its old comments unchanged; the other old comments follow in their order. A track number
// keeps the total of the old TRACKNUMBER ("7/12" and 8 give "8/12"). With every field named
// (UpdateFile), an empty composer keeps the old COMPOSER: a record read by a release that read
// no composer must not erase it; naming the composer alone clears it.
class RecordComments {
public:
    RecordComments(const std::vector<std::string_view>& old, const TMetaData& meta, uint32_t fields, FieldKeys keys);
    const std::vector<Comment>& List() const { return list_; }

private:
    std::string track_, year_;
    std::vector<Comment> list_;
};

}  // namespace adec::xiph
