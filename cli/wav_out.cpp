/*
 * Writes a small PCM WAV in one pass and checks the lengths of WAV files already on disk. The
 * writer computes all sizes up front, so it never seeks back to patch the header. The check walks
 * the chunks from byte 12 until it meets the data chunk, and compares the stated lengths with the
 * file's real size.
 */
#include "wav_out.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace adec_cli {
namespace {

void Put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool WritePcmWav(const std::string& path, const uint8_t* pcm, uint32_t bytes, uint32_t rate, uint16_t channels) {
    // The RIFF size is 36 + bytes (the 44-byte header less its first 8) and must fit 32 bits.
    if (bytes > UINT32_MAX - 36) return false;
    const uint16_t blockAlign = static_cast<uint16_t>(2 * channels);
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    Put32(h + 4, 36 + bytes);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, channels);
    Put32(h + 24, rate);
    Put32(h + 28, rate * blockAlign);
    Put16(h + 32, blockAlign);
    Put16(h + 34, 16);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    Put32(h + 40, bytes);
    std::unique_ptr<FILE, FileClose> out(std::fopen(path.c_str(), "wb"));
    if (!out) return false;
    const bool written = std::fwrite(h, 1, sizeof h, out.get()) == sizeof h &&
                         (bytes == 0 || std::fwrite(pcm, 1, bytes, out.get()) == bytes);
    // Closing flushes buffered bytes, so its result counts too. It runs before `written` is
    // tested, and release() keeps the deleter from closing the file twice.
    return std::fclose(out.release()) == 0 && written;
}

bool WavOutputComplete(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return false;
    if (!std::filesystem::is_regular_file(status)) return true;
    const auto size = std::filesystem::file_size(path, ec);
    std::unique_ptr<FILE, FileClose> in(std::fopen(path.c_str(), "rb"));
    uint8_t h[12];
    if (ec || !in || size < sizeof h || std::fread(h, 1, sizeof h, in.get()) != sizeof h) return false;
    // The RIFF size leaves out its own 8-byte chunk header.
    if (static_cast<uint32_t>(size - 8) != Get32(h + 4)) return false;
    // The data chunk follows the format chunk, whose length depends on the header's kind
    // (plain or extensible); it runs to the end of the file.
    for (uint64_t at = sizeof h; at + 8 <= size;) {
        uint8_t chunk[8];
        if (fseeko(in.get(), static_cast<off_t>(at), SEEK_SET) != 0 || std::fread(chunk, 1, 8, in.get()) != 8) {
            return false;
        }
        const uint32_t length = Get32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) return static_cast<uint32_t>(size - at - 8) == length;
        // Chunks are padded to an even length. A 16-byte format chunk at 12 puts the next at 12 +
        // 8 + 16 = 36. The 64-bit sum cannot wrap on a large length.
        at += 8 + uint64_t{length} + (length & 1);
    }
    return false;
}

}  // namespace adec_cli
