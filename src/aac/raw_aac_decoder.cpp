// The raw-stream driver: ADTS or ADIF, possibly behind an ID3v2 tag, fed to libfaad
// through a sliding window.
#include <cstdio>
#include <cstring>
#include <memory>

#include "aac/aac_decode_driver.h"
#include "aac/aac_decoder.h"
#include "aac/aac_frame_sink.h"
#include "aac/aac_stream.h"
#include "platform/error_report.h"
#include "util/file_helpers.h"

namespace adec::aac {
namespace {

constexpr size_t kWindowBytes = 6144;
// Zeros after the window, so no read of the decoder's bit reader runs off the buffer.
constexpr size_t kWindowPadding = 16;

using File = std::unique_ptr<FILE, util::FileCloser>;

struct Window {
    uint8_t bytes[kWindowBytes + kWindowPadding] = {};
    size_t valid = 0;
    size_t drop = 0;        // consumed bytes still at the front
    int64_t consumed = 0;   // bytes of the file consumed, a skipped tag included

    void Fill(FILE* f) { valid += std::fread(bytes + valid, 1, kWindowBytes - valid, f); }
    // Moves the unconsumed bytes to the front and tops the window up from the file.
    void Refill(FILE* f) {
        if (drop == 0) return;
        std::memmove(bytes, bytes + drop, valid);
        drop = 0;
        Fill(f);
    }
    void Consume(size_t n) {
        drop += n;
        valid -= n;
        consumed += static_cast<int64_t>(n);
    }
    uint8_t* front() { return bytes + drop; }
};

int64_t LengthOf(FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t n = ftello(f);
    return fseeko(f, 0, SEEK_SET) == 0 ? n : -1;
}

// Skips a leading ID3v2 tag: the window then starts at the first byte after it.
void SkipId3v2(FILE* f, Window& w, int64_t fileLength) {
    const int64_t tag = Id3v2LengthOf(w.bytes, w.valid, fileLength);
    if (tag == 0 || fseeko(f, tag, SEEK_SET) != 0) return;
    w.valid = 0;
    std::memset(w.bytes, 0, kWindowBytes);
    w.consumed = tag;
    w.Fill(f);
}

bool IsAdif(const uint8_t* p, size_t n) { return n >= 4 && std::memcmp(p, "ADIF", 4) == 0; }

// What stands at the front of the window of an ADTS stream.
enum class FrameCheck { Good, EndOfAudio, Damaged };

FrameCheck CheckAdtsFrame(Window& w, const AdtsHeader& first) {
    const uint8_t* p = w.front();
    if (w.valid >= 3 && std::memcmp(p, "TAG", 3) == 0) return FrameCheck::EndOfAudio;
    AdtsHeader h;
    if (!ParseAdtsHeader(p, w.valid, h) || !IsDecodableAdtsFrame(h, first) || h.frameLength > w.valid) {
        return FrameCheck::Damaged;
    }
    return FrameCheck::Good;
}

// Decodes frame after frame; ends on a decoder error, at the end of the file, or when the sink is done.
void FrameLoop(FILE* f, Window& w, AacDecoder& decoder, AacFrameSink& sink, const AdtsHeader* adts,
               int64_t fileLength) {
    NeAACDecFrameInfo info;
    while (w.consumed < fileLength) {
        w.Refill(f);
        if (w.valid == 0) break;
        if (adts != nullptr) {
            const FrameCheck check = CheckAdtsFrame(w, *adts);
            if (check == FrameCheck::EndOfAudio) break;
            if (check == FrameCheck::Damaged) {
                platform::ShowErrorBox("Error: %s\n", "damaged or truncated ADTS frame");
                break;
            }
        }
        const int16_t* samples = decoder.Decode(info, w.front(), static_cast<unsigned long>(w.valid));
        if (info.error != 0) {
            platform::ShowErrorBox("Error: %s\n", NeAACDecGetErrorMessage(info.error));
            break;
        }
        if (info.bytesconsumed == 0 || info.bytesconsumed > w.valid) break;
        w.Consume(info.bytesconsumed);
        if (samples == nullptr || !sink.Take(info, samples)) break;
    }
}

// A raw stream opened for decoding: the window at its first frame, the decoder set up from it.
struct RawStream {
    File file;
    int64_t fileLength = 0;
    std::unique_ptr<Window> window = std::make_unique<Window>();
    AdtsHeader first{};
    bool adts = false;
    AacDecoder decoder;
};

// Opens the file and sets the decoder up from the stream's start; false (with the message)
// when the file cannot be read or the decoder does not take the stream.
bool OpenRawStream(const char* path, RawStream& s) {
    s.file.reset(std::fopen(path, "rb"));
    if (!s.file) {
        platform::ShowErrorBox("Error opening file: %s\n", path);
        return false;
    }
    FILE* f = s.file.get();
    s.fileLength = LengthOf(f);
    Window& w = *s.window;
    w.Fill(f);
    SkipId3v2(f, w, s.fileLength);

    // Only a stream that starts with an ADIF header or an ADTS frame is given to the decoder.
    s.adts = ParseAdtsHeader(w.bytes, w.valid, s.first) && IsDecodableAdtsFrame(s.first, s.first);
    unsigned long rate = 0;
    unsigned char channels = 0;
    long taken = -1;
    if (s.decoder.Opened() && s.fileLength > 0 && (s.adts || IsAdif(w.bytes, w.valid))) {
        s.decoder.Configure();
        taken = s.decoder.InitFromStream(w.bytes, static_cast<unsigned long>(w.valid), rate, channels);
    }
    if (taken < 0 || static_cast<unsigned long>(taken) > w.valid) {
        platform::ShowErrorBox("Error initializing decoder library.\n");
        return false;
    }
    w.Consume(static_cast<size_t>(taken));
    return true;
}

}  // namespace

void DecodeRawAac(const char* path, const TAacDecodeRequest& request) {
    RawStream s;
    if (!OpenRawStream(path, s)) return;
    AacFrameSink sink(request);
    FrameLoop(s.file.get(), *s.window, s.decoder, sink, s.adts ? &s.first : nullptr, s.fileLength);
}

// A raw stream's facts come from the probe; the stream is only opened, as a decode would be.
void ReadRawAacFacts(const char* path) {
    RawStream s;
    OpenRawStream(path, s);
}

}  // namespace adec::aac
