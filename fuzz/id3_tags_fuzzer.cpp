// The ID3 readers over the input as a file's bytes: the ID3v2 tag at its start (header, frame
// walk, frame payloads, encoded text, the frames a rewrite carries) and the ID3v1 tag at its end.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "adec.h"
#include "fuzz_input.h"
#include "fuzz_text.h"
#include "id3/id3_record.h"
#include "id3/id3v1.h"
#include "id3/id3v2.h"
#include "id3/id3v2_carry.h"
#include "id3/id3v2_frames.h"

namespace {

using namespace adec::id3;
using adec_fuzz::IsUtf8;

void CheckText(const std::optional<std::string>& text) {
    if (text) ADEC_FUZZ_CHECK(IsUtf8(*text));
}

void CheckTag(const TId3v2Tag& tag, int64_t fileSize) {
    ADEC_FUZZ_CHECK(tag.TagLength >= 0 && tag.TagLength <= fileSize);
    ADEC_FUZZ_CHECK(tag.TagLength == 0 || tag.TagLength >= kId3v2HeaderSize);
    if (!tag.ValuesRead) {
        ADEC_FUZZ_CHECK(!tag.Title && !tag.Artist && !tag.Album && !tag.Composer);
        return;
    }
    for (const auto* text : {&tag.Title, &tag.Artist, &tag.Album, &tag.TrackText, &tag.YearText, &tag.GenreText,
                             &tag.Composer}) {
        CheckText(*text);
    }
}

bool SameValues(const TId3v2Tag& a, const TId3v2Tag& b) {
    return a.HasTag == b.HasTag && a.MajorVersion == b.MajorVersion && a.TagLength == b.TagLength &&
           a.ValuesRead == b.ValuesRead && a.Title == b.Title && a.Artist == b.Artist && a.Album == b.Album &&
           a.TrackNumber == b.TrackNumber && a.TrackText == b.TrackText && a.YearText == b.YearText &&
           a.GenreText == b.GenreText && a.Composer == b.Composer;
}

// Frames and payloads lie inside the frame area (or the storage made for them), and every
// encoded string read from a payload is UTF-8 and stays inside it.
void WalkFrames(std::span<const uint8_t> tag) {
    Id3v2Header header;
    if (!ParseId3v2Header(tag, header) || header.Major < 2 || header.Major > 4) return;
    Id3v2Body body;
    PrepareId3v2Body(tag, header, body);
    const uint8_t* areaBegin = body.Frames.data();
    const uint8_t* areaEnd = areaBegin + body.Frames.size();
    std::vector<uint8_t> storage;
    for (const Id3v2Frame& frame : WalkId3v2Frames(body)) {
        ADEC_FUZZ_CHECK(frame.Id.size() == (body.Major == 2 ? 3u : 4u));
        ADEC_FUZZ_CHECK(frame.Raw.empty() || (frame.Raw.data() >= areaBegin && frame.Raw.data() + frame.Raw.size() <= areaEnd));
        std::span<const uint8_t> payload;
        if (!Id3v2FramePayload(body, frame, storage, payload) || payload.empty()) continue;
        const uint8_t encoding = payload[0];
        for (size_t pos = 1, steps = 0; pos < payload.size() && steps < 8; ++steps) {
            const size_t before = pos;
            ADEC_FUZZ_CHECK(IsUtf8(ReadEncodedText(encoding, payload, pos)));
            ADEC_FUZZ_CHECK(pos > before && pos <= payload.size());
        }
    }
}

// The carried frames are whole frames of a 2.3 tag: a walk over them finds each complete,
// and no more of them than a walk takes.
void CheckCarried(std::span<const uint8_t> tag) {
    const std::optional<std::vector<uint8_t>> kept = CarriedId3v2Frames(tag);
    if (!kept || kept->empty()) return;
    const std::vector<uint8_t>& carried = *kept;
    ADEC_FUZZ_CHECK(carried.size() < (1u << 28));
    std::vector<uint8_t> wrapped = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    PutSyncsafe(wrapped.data() + 6, static_cast<uint32_t>(carried.size()));
    wrapped.insert(wrapped.end(), carried.begin(), carried.end());
    Id3v2Header header;
    ADEC_FUZZ_CHECK(ParseId3v2Header(wrapped, header));
    Id3v2Body body;
    PrepareId3v2Body(wrapped, header, body);
    size_t covered = 0;
    bool stopped = false;
    for (const Id3v2Frame& frame : WalkId3v2Frames(body, &stopped)) {
        ADEC_FUZZ_CHECK(frame.Complete);
        covered += 10 + frame.Raw.size();
    }
    ADEC_FUZZ_CHECK(!stopped && covered == carried.size());
}

void CheckId3v1(const TId3v1Tag& tag) {
    using adec_fuzz::IsTerminated;
    ADEC_FUZZ_CHECK(IsTerminated(tag.Title) && IsTerminated(tag.Artist) && IsTerminated(tag.Album));
    ADEC_FUZZ_CHECK(IsTerminated(tag.Year) && IsTerminated(tag.Comment));
    ADEC_FUZZ_CHECK(tag.Version == 1 || tag.Version == 2);
    for (const char* field : {tag.Title, tag.Artist, tag.Album, tag.Comment}) ADEC_FUZZ_CHECK(IsUtf8(Id3v1Utf8(field)));
    ADEC_FUZZ_CHECK(Id3v1GenreName(tag) != nullptr);
}

void CheckRecord(const char* path) {
    TMetaData meta{};
    ReadId3TagsInto(path, &meta);
    using adec_fuzz::IsTerminated;
    ADEC_FUZZ_CHECK(IsTerminated(meta.Title) && IsTerminated(meta.Artist) && IsTerminated(meta.Album));
    ADEC_FUZZ_CHECK(IsTerminated(meta.Genre) && IsTerminated(meta.Composer));
    ADEC_FUZZ_CHECK(IsUtf8(meta.Title) && IsUtf8(meta.Artist) && IsUtf8(meta.Album) && IsUtf8(meta.Composer));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    adec_fuzz::SilenceLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    const auto fileSize = static_cast<int64_t>(size);
    TId3v2Tag whole, cut, fromFile;
    ParseId3v2(file, fileSize, whole);
    CheckTag(whole, fileSize);
    // the same start in a longer file: a tag cut short by the bytes given
    ParseId3v2(file, fileSize * 2 + 16, cut);
    CheckTag(cut, fileSize * 2 + 16);
    WalkFrames(file);
    CheckCarried(file);

    std::array<uint8_t, kId3v1Size> block{};
    std::copy(file.end() - static_cast<std::ptrdiff_t>(std::min<size_t>(size, kId3v1Size)), file.end(), block.begin());
    TId3v1Tag v1, v1FromFile;
    ParseId3v1(block, v1);
    CheckId3v1(v1);

    adec_fuzz::InputFile input(data, size, ".mp3");
    if (!input.ok()) return 0;
    if (ReadId3v2(input.path(), fromFile)) ADEC_FUZZ_CHECK(SameValues(whole, fromFile));
    ADEC_FUZZ_CHECK(ReadId3v1(input.path(), v1FromFile));
    CheckId3v1(v1FromFile);
    if (size >= kId3v1Size) ADEC_FUZZ_CHECK(std::memcmp(v1.Title, v1FromFile.Title, sizeof v1.Title) == 0);
    CheckRecord(input.path());
    return 0;
}
