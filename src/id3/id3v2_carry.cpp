/*
 * Rewrites the frames of an old tag as one run of version 2.3 frame bytes. CarriedId3v2Frames
 * reads the header, prepares the body and walks its frames, leaving out cut-off frames and those
 * the writer fills itself. Frames of a 2.3 tag are appended as stored, while 2.4 frames are
 * unpacked, converted by id and given a new header. Names from the 2.4 people lists gather in a
 * buffer shared by the whole loop, so their frame comes last.
 */
#include "id3/id3v2_carry.h"

#include <string>

#include "id3/id3v2.h"
#include "id3/id3v2_frames.h"
#include "platform/utf.h"
#include "util/endian.h"

namespace adec::id3 {
namespace {

// Version 2.4 status flags map onto the version 2.3 ones one bit higher.
constexpr uint8_t kV4StatusMask = 0x70;
// The grouping bit sits at a different place in each version, so it has to be translated and
// cannot be masked through.
constexpr uint8_t kV4Grouped = 0x40;
constexpr uint8_t kV3Grouped = 0x20;

// Writes the size as a plain big-endian 32-bit number, as version 2.3 wants, and without counting
// the 10 header bytes. Reads id[0] to id[3] unchecked, so the id must have at least four
// characters.
void AppendFrame(std::vector<uint8_t>& out, std::string_view id, uint16_t flags, std::span<const uint8_t> content) {
    uint8_t header[kId3v2HeaderSize];
    for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(id[i]);
    util::PutBE32(header + 4, static_cast<uint32_t>(content.size()));
    header[8] = static_cast<uint8_t>(flags >> 8);
    header[9] = static_cast<uint8_t>(flags & 0xFF);
    out.insert(out.end(), header, header + sizeof header);
    out.insert(out.end(), content.begin(), content.end());
}

// Version 2.3 knows just encodings 0 and 1, so big-endian UTF-16 and UTF-8 both become UTF-16 with
// a byte-order mark.
uint8_t Version3Encoding(uint8_t encoding) { return encoding == kLatin1 ? kLatin1 : kUtf16Bom; }

// Ends for any encoding, because ReadEncodedText moves pos forward on each call or sets it to the
// end. A terminator at the very end adds no empty text, but two in a row give an empty one between
// them.
std::vector<std::string> ReadAllTexts(uint8_t encoding, std::span<const uint8_t> bytes, size_t pos) {
    std::vector<std::string> texts;
    while (pos < bytes.size()) texts.push_back(ReadEncodedText(encoding, bytes, pos));
    return texts;
}

// Gives the empty string when `from` lies at or past the end; {"a", "b", "c"} from 1 gives "b/c".
std::string Joined(const std::vector<std::string>& texts, size_t from) {
    std::string joined;
    for (size_t i = from; i < texts.size(); ++i) {
        if (i > from) joined += '/';
        joined += texts[i];
    }
    return joined;
}

// Text frames: 2.4 keeps several values apart by zero terminators, 2.3 by "/".
std::vector<uint8_t> ConvertTextFrame(std::string_view id, std::span<const uint8_t> payload) {
    const uint8_t encoding = Version3Encoding(payload[0]);
    const auto texts = ReadAllTexts(payload[0], payload, 1);
    std::vector<uint8_t> out{encoding};
    // The first text is the description and keeps its terminator; the values after it are joined
    // into the single value of 2.3.
    if (id == "TXXX") {
        AppendEncodedText(out, encoding, texts.empty() ? "" : texts[0], true);
        AppendEncodedText(out, encoding, Joined(texts, 1), false);
    } else if (id == "TORY") {
        const std::string first = texts.empty() ? "" : texts[0];
        AppendEncodedText(out, encoding, first.substr(0, platform::Utf8PrefixLength(first, 4)), false);  // the year
    } else {
        AppendEncodedText(out, encoding, Joined(texts, 0), false);
    }
    return out;
}

// Re-encodes a frame as UTF-16. After the encoding byte come `latin1Strings` ISO-8859-1 strings
// and `plainBytes` bytes (a language code, a picture type), kept as they are, then
// `encodedStrings` strings in the frame's encoding; what follows them is kept as it is.
std::vector<uint8_t> ReencodeStrings(std::span<const uint8_t> payload, size_t latin1Strings, size_t plainBytes,
                                     size_t encodedStrings) {
    std::vector<uint8_t> out{kUtf16Bom};
    size_t pos = 1;
    // Read just to move pos past the strings; their bytes are copied unchanged below, together
    // with the plain bytes.
    for (size_t i = 0; i < latin1Strings; ++i) ReadEncodedText(kLatin1, payload, pos);
    // Clamped so that a payload cut short cannot put the copy below past its end.
    pos = std::min(payload.size(), pos + plainBytes);
    out.insert(out.end(), payload.begin() + 1, payload.begin() + static_cast<std::ptrdiff_t>(pos));
    for (size_t i = 0; i < encodedStrings; ++i) {
        const std::string text = ReadEncodedText(payload[0], payload, pos);
        // The last string gets a terminator when bytes follow it, such as picture data or a link;
        // without one they would read as part of the text.
        const bool more = i + 1 < encodedStrings || pos < payload.size();
        AppendEncodedText(out, kUtf16Bom, text, more);
    }
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(pos), payload.end());
    return out;
}

// The length test comes first, so a true result also tells the caller that the substring at these
// positions exists.
bool Digits(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

void AppendLatin1Frame(std::vector<uint8_t>& out, std::string_view id, std::string_view text) {
    std::vector<uint8_t> content{kLatin1};
    content.insert(content.end(), text.begin(), text.end());
    AppendFrame(out, id, 0, content);
}

// A 2.4 timestamp ("yyyy-MM-ddTHH:mm:ss", cut anywhere after the year) as the 2.3 frames that
// hold its parts: TYER yyyy, TDAT ddMM, TIME HHmm.
void AppendVersion3Date(std::vector<uint8_t>& out, std::string_view stamp) {
    // "2004-05-06T07:08:09" gives TYER 2004, TDAT 0605 (day first) and TIME 0708. "2004-05" stops
    // after TYER, since TDAT needs both month and day.
    if (!Digits(stamp, 0, 4)) return;
    AppendLatin1Frame(out, "TYER", stamp.substr(0, 4));
    if (!Digits(stamp, 5, 2) || !Digits(stamp, 8, 2)) return;
    AppendLatin1Frame(out, "TDAT", std::string(stamp.substr(8, 2)) + std::string(stamp.substr(5, 2)));
    if (!Digits(stamp, 11, 2) || !Digits(stamp, 14, 2)) return;
    AppendLatin1Frame(out, "TIME", std::string(stamp.substr(11, 2)) + std::string(stamp.substr(14, 2)));
}

// With kCopy the output vector stays untouched and the caller takes the payload itself.
enum class Conversion { kCopy, kConverted, kDrop };

// The version 2.3 content of a version 2.4 frame's payload.
Conversion ConvertPayload(std::string_view id, std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
    if (id[0] == 'T') {
        // An unknown encoding would read as empty text, so the frame is dropped instead of being
        // written out blank.
        if (payload[0] > kUtf8) return Conversion::kDrop;
        out = ConvertTextFrame(id, payload);
        return Conversion::kConverted;
    }
    // For ids without an encoding byte this tests ordinary content, so the result counts only
    // together with an id check.
    const bool wideEncoding = payload[0] == kUtf16Be || payload[0] == kUtf8;
    if (id == "COMM" || id == "USLT") {
        if (!wideEncoding) return Conversion::kCopy;
        out = ReencodeStrings(payload, 0, 3, 2);
        return Conversion::kConverted;
    }
    if (id == "APIC" || id == "WXXX" || id == "GEOB") {
        if (!wideEncoding) return Conversion::kCopy;
        if (id == "APIC") out = ReencodeStrings(payload, 1, 1, 1);
        if (id == "WXXX") out = ReencodeStrings(payload, 0, 0, 1);
        if (id == "GEOB") out = ReencodeStrings(payload, 1, 0, 2);
        return Conversion::kConverted;
    }
    // other frames that carry an encoding byte cannot be re-encoded here
    const bool encodedFrame = id == "SYLT" || id == "USER" || id == "OWNE" || id == "COMR";
    return encodedFrame && wideEncoding ? Conversion::kDrop : Conversion::kCopy;
}

// Handles one 2.4 frame: it goes to `out` as a finished frame, to `people` as bare strings, or
// nowhere when its payload cannot be unpacked or is empty.
void CarryVersion4Frame(const Id3v2Body& body, const Id3v2Frame& frame, std::vector<uint8_t>& out,
                        std::vector<uint8_t>& people) {
    // May hold the bytes that payload views, so it has to live as long as payload is used.
    std::vector<uint8_t> storage;
    std::span<const uint8_t> payload;
    if (!Id3v2FramePayload(body, frame, storage, payload) || payload.empty()) return;
    if (frame.Id == "TIPL" || frame.Id == "TMCL") {  // both become the one involved-people list
        for (const std::string& text : ReadAllTexts(payload[0], payload, 1)) AppendEncodedText(people, kUtf16Bom, text, true);
        return;
    }
    if (frame.Id == "TDRC") {  // reached only when the year is carried, not written
        if (payload[0] <= kUtf8) AppendVersion3Date(out, ReadAllTexts(payload[0], payload, 1).front());
        return;
    }
    // Renamed before the conversion, so that ConvertTextFrame takes its TORY branch and cuts the
    // timestamp to a year.
    const std::string_view id = frame.Id == "TDOR" ? std::string_view("TORY") : frame.Id;
    std::vector<uint8_t> converted;
    const Conversion conversion = ConvertPayload(id, payload, converted);
    if (conversion == Conversion::kDrop) return;
    const bool grouped = (frame.Flags & kV4Grouped) != 0 && !frame.Raw.empty();
    const auto status = static_cast<uint8_t>((frame.Flags >> 8) & kV4StatusMask);
    // Shifting by 9 moves the status into the high byte and one bit up: 2.4 flags 0x4040 become
    // 0x8020. The other format bits are left out because the payload is already unpacked.
    const auto flags = static_cast<uint16_t>((status << 9) | (grouped ? kV3Grouped : 0));
    std::vector<uint8_t> content;
    // Id3v2FramePayload stripped the group byte, which the grouped flag promises in front of the
    // content, so it is put back.
    if (grouped) content.push_back(frame.Raw[0]);
    const auto& data = conversion == Conversion::kConverted ? std::span<const uint8_t>(converted) : payload;
    content.insert(content.end(), data.begin(), data.end());
    AppendFrame(out, id, flags, content);
}

}  // namespace

bool IsWriterOwnedId(std::string_view id, uint32_t fields) {
    static constexpr struct {
        int slot;
        uint32_t field;
    } kOwned[] = {{kSlotTitle, ADEC_FIELD_TITLE}, {kSlotArtist, ADEC_FIELD_ARTIST}, {kSlotAlbum, ADEC_FIELD_ALBUM},
                  {kSlotTrack, ADEC_FIELD_TRACK}, {kSlotYear, ADEC_FIELD_YEAR},     {kSlotGenre, ADEC_FIELD_GENRE},
                  {kSlotComposer, ADEC_FIELD_COMPOSER}};
    for (const auto& owned : kOwned) {
        if ((fields & owned.field) != 0 && id == Id3v2FrameIds[owned.slot][0]) return true;
    }
    return (fields & ADEC_FIELD_YEAR) != 0 && id == "TDRC";
}

std::optional<std::vector<uint8_t>> CarriedId3v2Frames(std::span<const uint8_t> oldTag, uint32_t fields) {
    std::vector<uint8_t> out;
    Id3v2Header header;
    if (!ParseId3v2Header(oldTag, header) || (header.Major != 3 && header.Major != 4)) return out;
    // The frames are views into oldTag or into this body's storage, so it must outlive them.
    Id3v2Body body;
    PrepareId3v2Body(oldTag, header, body);
    bool tooMany = false;
    const std::vector<Id3v2Frame> frames = WalkId3v2Frames(body, &tooMany);
    if (tooMany) return std::nullopt;
    // Begins with the encoding byte alone; a size above 1 after the loop therefore means that some
    // name was added.
    std::vector<uint8_t> people{kUtf16Bom};
    for (const Id3v2Frame& frame : frames) {
        if (!frame.Complete || IsWriterOwnedId(frame.Id, fields)) continue;
        if (header.Major == 3) {
            // Both sides are version 2.3, so flags and content still match, even for compressed or
            // encrypted frames, which pass through unopened.
            AppendFrame(out, frame.Id, frame.Flags, frame.Raw);
        } else {
            CarryVersion4Frame(body, frame, out, people);
        }
    }
    if (people.size() > 1) AppendFrame(out, "IPLS", 0, people);
    return out;
}

}  // namespace adec::id3
