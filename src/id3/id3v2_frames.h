#pragma once
// The pieces of an ID3v2 tag below the values: header, frame area, frames and encoded text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace adec::id3 {

inline constexpr int kId3v2HeaderSize = 10;
inline constexpr uint8_t kTagUnsynchronised = 0x80;
inline constexpr uint8_t kTagExtendedHeader = 0x40;  // version 2.2: compressed tag
inline constexpr uint8_t kTagFooter = 0x10;

// Text encodings of ID3v2 frames.
enum Id3Encoding : uint8_t { kLatin1 = 0, kUtf16Bom = 1, kUtf16Be = 2, kUtf8 = 3 };

struct Id3v2Header {
    uint8_t Major = 0;
    uint8_t Revision = 0;
    uint8_t Flags = 0;
    uint32_t BodySize = 0;  // without header and footer
};

// False when the bytes do not begin with "ID3".
bool ParseId3v2Header(std::span<const uint8_t> bytes, Id3v2Header& header);
uint32_t ReadSyncsafe(const uint8_t* p);
void PutSyncsafe(uint8_t* p, uint32_t value);

// The frame area of a tag, with unsynchronisation of the whole tag undone (versions 2 and 3)
// and the extended header stepped over.
struct Id3v2Body {
    uint8_t Major = 0;
    bool FramesUnsynchronised = false;  // version 4: the header flag marks every frame
    bool PlainFrameSizes = false;       // version 4 written with 2.3-style sizes (older iTunes)
    std::vector<uint8_t> Storage;       // holds the frame area when it had to be rewritten
    std::span<const uint8_t> Frames;
};

// `tag` holds the tag from its header on (or as much of it as there is).
void PrepareId3v2Body(std::span<const uint8_t> tag, const Id3v2Header& header, Id3v2Body& body);

struct Id3v2Frame {
    std::string_view Id;           // 3 characters in version 2, else 4
    uint16_t Flags = 0;            // versions 3 and 4
    std::span<const uint8_t> Raw;  // the content as stored, cut at the end of the frame area
    bool Complete = false;         // the whole stated content lies inside the frame area
};

// A tag of many tiny frames costs a frame record each; real tags hold tens (a few hundred
// with chapters), so this many is never a real tag's.
inline constexpr size_t kMaxId3v2Frames = 65536;

// The frames in order. The walk ends at padding, at an id that does not start with a capital
// letter, after a frame that runs past the frame area, or after kMaxId3v2Frames frames
// (`stoppedAtLimit` then tells that more followed).
std::vector<Id3v2Frame> WalkId3v2Frames(const Id3v2Body& body, bool* stoppedAtLimit = nullptr);

// The frame's content with grouping byte, data length indicator and frame unsynchronisation
// dealt with; false for compressed or encrypted frames. `storage` may back the result.
bool Id3v2FramePayload(const Id3v2Body& body, const Id3v2Frame& frame, std::vector<uint8_t>& storage,
                       std::span<const uint8_t>& payload);

void RemoveUnsynchronisation(std::span<const uint8_t> in, std::vector<uint8_t>& out);

// Reads one string in the encoding from bytes[pos] up to its terminator (or the end) as UTF-8;
// pos moves past the terminator. Encodings above 3 give the empty text.
std::string ReadEncodedText(uint8_t encoding, std::span<const uint8_t> bytes, size_t& pos);
// The encoding the writer uses for a text: ISO-8859-1 when it can hold it, else UTF-16.
uint8_t WriterEncodingFor(std::string_view utf8);
// Appends UTF-8 text in encoding 0 or 1 (UTF-16 with byte-order mark), terminated if asked.
void AppendEncodedText(std::vector<uint8_t>& out, uint8_t encoding, std::string_view utf8, bool terminate);

}  // namespace adec::id3
