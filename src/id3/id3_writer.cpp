/*
 * Builds the new contents of a file with changed ID3 tags in memory and hands them to
 * ReplaceFileContents in one call. WriteId3Tags does the work: it measures the old tags, joins the
 * new value frames with the frames carried from the old ID3v2 tag, then appends the audio and the
 * ID3v1 block. Each check that can refuse the write comes before that last call, so a refusal
 * leaves the file untouched. The two single-tag writers are the same path with the other tag null.
 */
#include "id3/id3_writer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "id3/id3v2_carry.h"
#include "id3/id3v2_frames.h"
#include "util/endian.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"

namespace adec::id3 {
namespace {

// The largest number that four bytes of seven bits each can hold, 2^28 - 1 = 268435455; the size
// field of the tag header has this form.
constexpr uint32_t kMaxSyncsafe = 0x0FFFFFFF;

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FILE, util::FileCloser> file(path != nullptr ? std::fopen(path, "rb") : nullptr);
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0) return false;
    const int64_t size = ftello(file.get());
    if (size < 0 || fseeko(file.get(), 0, SEEK_SET) != 0) return false;
    bytes.resize(static_cast<size_t>(size));
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

void AppendTextFrame(std::vector<uint8_t>& out, const char* id, const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    const uint8_t encoding = WriterEncodingFor(*text);
    const size_t at = out.size();
    // The header's room is reserved first and filled in last, because the size is known only once
    // the text is encoded. The size counts the encoding byte but not the ten header bytes: five
    // bytes of text give size 6 and 16 bytes in all. Positions are kept as an index, since growing
    // the vector can move its data.
    out.resize(at + kId3v2HeaderSize);
    out.push_back(encoding);
    AppendEncodedText(out, encoding, *text, false);
    std::memcpy(out.data() + at, id, 4);
    util::PutBE32(out.data() + at + 4, static_cast<uint32_t>(out.size() - at - kId3v2HeaderSize));
    out[at + 8] = 0;
    out[at + 9] = 0;
}

// The file must be writable by the caller: replacing it by rename would not ask.
bool MayWrite(const char* path) {
    std::unique_ptr<FILE, util::FileCloser> file(path != nullptr ? std::fopen(path, "r+b") : nullptr);
    return file != nullptr;
}

// The length test also keeps the comparison inside the file: for 100 bytes, 100 - 128 = -28 is
// below every tag length, so nothing is read.
bool EndsInId3v1(std::span<const uint8_t> file, int64_t v2Length) {
    const auto size = static_cast<int64_t>(file.size());
    // a block inside the ID3v2 tag belongs to that tag
    return size - kId3v1Size >= v2Length && std::memcmp(file.data() + size - kId3v1Size, "TAG", 3) == 0;
}

// The bytes of the ID3v1 fields not asked for go back as they were (reading trims them).
void KeepUnaskedId3v1Fields(std::span<const uint8_t> oldBlock, uint32_t fields, uint8_t* block) {
    // Each range runs from its first byte up to, not including, its last number. The track range
    // takes byte 125 along with the number in 126, so a 30-byte comment without a track number
    // gets its last two bytes back when the track is not asked for.
    static constexpr struct {
        uint32_t field;
        int from, to;
    } kRanges[] = {{ADEC_FIELD_TITLE, 3, 33},  {ADEC_FIELD_ARTIST, 33, 63},  {ADEC_FIELD_ALBUM, 63, 93},
                   {ADEC_FIELD_YEAR, 93, 97},  {ADEC_FIELD_TRACK, 125, 127}, {ADEC_FIELD_GENRE, 127, 128}};
    for (const auto& r : kRanges) {
        if ((fields & r.field) == 0) std::memcpy(block + r.from, oldBlock.data() + r.from, static_cast<size_t>(r.to - r.from));
    }
}

// A reader walks no more than kMaxId3v2Frames frames, so a tag is never written with more.
bool ReadableFrameCount(std::span<const uint8_t> frames) {
    Id3v2Body body;
    // The frames are walked as version 2.3 because that is the version BuildId3v2Tag writes.
    body.Major = 3;
    body.Frames = frames;
    bool tooMany = false;
    WalkId3v2Frames(body, &tooMany);
    return !tooMany;
}

}  // namespace

std::vector<uint8_t> Id3v2ValueFrames(const TId3v2Tag& tag) {
    std::vector<uint8_t> frames;
    const auto id = [](int slot) { return Id3v2FrameIds[slot][0]; };
    AppendTextFrame(frames, id(kSlotTitle), tag.Title);
    AppendTextFrame(frames, id(kSlotArtist), tag.Artist);
    AppendTextFrame(frames, id(kSlotAlbum), tag.Album);
    // The text form wins because it can hold a total, as in "3/12". With neither a text nor a
    // number above 0 there is no track frame.
    if (tag.TrackText && !tag.TrackText->empty()) {
        AppendTextFrame(frames, id(kSlotTrack), *tag.TrackText);
    } else if (tag.TrackNumber > 0) {
        AppendTextFrame(frames, id(kSlotTrack), std::to_string(tag.TrackNumber));
    }
    AppendTextFrame(frames, id(kSlotYear), tag.YearText);
    AppendTextFrame(frames, id(kSlotGenre), tag.GenreText);
    AppendTextFrame(frames, id(kSlotComposer), tag.Composer);
    return frames;
}

std::vector<uint8_t> BuildId3v2Tag(std::span<const uint8_t> frames, int64_t length) {
    // The length is a minimum: 300 bytes of frames with length 4096 give a 4096-byte tag, a size
    // field of 4086 and 3786 zero bytes of padding. Frames that need more make the tag longer.
    const int64_t total = std::max<int64_t>(length, kId3v2HeaderSize + static_cast<int64_t>(frames.size()));
    if (total - kId3v2HeaderSize > kMaxSyncsafe) return {};
    std::vector<uint8_t> tag(static_cast<size_t>(total), 0);
    std::memcpy(tag.data(), "ID3\x03\x00\x00", 6);
    PutSyncsafe(tag.data() + 6, static_cast<uint32_t>(total - kId3v2HeaderSize));
    if (!frames.empty()) std::memcpy(tag.data() + kId3v2HeaderSize, frames.data(), frames.size());
    return tag;
}

bool WriteId3Tags(const char* path, const TId3v1Tag* v1, const TId3v2Tag* v2, uint32_t fields) {
    std::vector<uint8_t> file;
    if (!MayWrite(path) || !ReadWholeFile(path, file)) return false;
    const auto size = static_cast<int64_t>(file.size());
    Id3v2Header oldHeader;
    const bool hadV2 = ParseId3v2Header(file, oldHeader);
    const int32_t oldV2Length = Id3v2TagLength(file, size);
    const bool hadV1 = EndsInId3v1(file, oldV2Length);

    std::vector<uint8_t> contents;
    std::vector<util::InPlacePatch> patches;
    int64_t audioStart = 0;
    if (v2 != nullptr) {
        std::vector<uint8_t> frames = Id3v2ValueFrames(*v2);
        const auto carried =
            CarriedId3v2Frames(std::span<const uint8_t>(file).first(static_cast<size_t>(oldV2Length)), fields);
        if (!carried) return false;
        frames.insert(frames.end(), carried->begin(), carried->end());
        if (!ReadableFrameCount(frames)) return false;
        const int64_t needed = kId3v2HeaderSize + static_cast<int64_t>(frames.size());
        // The old length is kept only when the frames fit and it is at most 4096. An old tag of
        // 2048 bytes stays at 2048 if 1500 are needed; one of 1000 bytes grows to 4096, and one of
        // 60000 shrinks to it.
        const bool rewrite = !hadV2 || oldV2Length < needed || oldV2Length > kId3v2RewriteLength;
        contents = BuildId3v2Tag(frames, rewrite ? kId3v2RewriteLength : oldV2Length);
        if (contents.empty()) return false;
        // The patch must be taken before the audio is appended below, while the contents are still
        // the tag alone.
        if (!rewrite) patches.push_back({0, contents});
        audioStart = oldV2Length;
    }
    // An old ID3v1 block is left out only when a new one follows. With a null v1 it is copied
    // along with the audio, just as a null v2 leaves audioStart at 0 and copies the old ID3v2 tag.
    const int64_t audioEnd = v1 != nullptr && hadV1 ? size - kId3v1Size : size;
    contents.insert(contents.end(), file.begin() + audioStart, file.begin() + audioEnd);
    if (v1 != nullptr) {
        uint8_t block[kId3v1Size];
        BuildId3v1Block(*v1, std::span<uint8_t, kId3v1Size>(block, kId3v1Size));
        // This must come after BuildId3v1Block, which clears the whole block first.
        if (hadV1) KeepUnaskedId3v1Fields(std::span<const uint8_t>(file).last(kId3v1Size), fields, block);
        if (hadV1) patches.push_back({size - kId3v1Size, std::vector<uint8_t>(block, block + kId3v1Size)});
        contents.insert(contents.end(), block, block + kId3v1Size);
    }
    return util::ReplaceFileContents(path, contents, patches);
}

bool WriteId3v1(const char* path, const TId3v1Tag& tag) { return WriteId3Tags(path, &tag, nullptr); }

bool WriteId3v2(const char* path, const TId3v2Tag& tag) { return WriteId3Tags(path, nullptr, &tag); }

}  // namespace adec::id3
