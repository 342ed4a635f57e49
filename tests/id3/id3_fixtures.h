#pragma once
// Byte builders and tool runners shared by the ID3 tests.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace id3_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Syncsafe(uint32_t v) {
    return {static_cast<uint8_t>((v >> 21) & 0x7F), static_cast<uint8_t>((v >> 14) & 0x7F),
            static_cast<uint8_t>((v >> 7) & 0x7F), static_cast<uint8_t>(v & 0x7F)};
}

inline Bytes BigEndian32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// A tag header and body; the size field counts the body.
inline Bytes Tag(uint8_t major, uint8_t flags, const Bytes& body) {
    return Cat({Str("ID3"), {major, 0, flags}, Syncsafe(static_cast<uint32_t>(body.size())), body});
}

inline Bytes Frame3(const std::string& id, const Bytes& content, uint16_t flags = 0) {
    return Cat({Str(id), BigEndian32(static_cast<uint32_t>(content.size())),
                {static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)}, content});
}

inline Bytes Frame4(const std::string& id, const Bytes& content, uint16_t flags = 0) {
    return Cat({Str(id), Syncsafe(static_cast<uint32_t>(content.size())),
                {static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)}, content});
}

inline Bytes Frame2(const std::string& id, const Bytes& content) {
    const auto n = static_cast<uint32_t>(content.size());
    return Cat({Str(id), {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}, content});
}

// A text frame's content in ISO-8859-1.
inline Bytes Latin1(const std::string& s) { return Cat({{0}, Str(s)}); }

// Stand-in audio: MPEG-like sync bytes, distinct enough to spot a shifted copy.
inline Bytes FakeAudio(size_t n) {
    Bytes audio(n);
    for (size_t i = 0; i < n; ++i) audio[i] = static_cast<uint8_t>(i % 4 == 0 ? 0xFF : (i * 7) & 0xFF);
    return audio;
}

// A one-second lame-encoded MP3, made once per test binary; returns its bytes.
inline const Bytes& EncodedMp3() {
    static const Bytes bytes = [] {
        adec_test::TempDir dir;
        adec_test::SynthWav(dir.File("a.wav"), 1.0, 44100, 2);
        adec_test::Run("lame --quiet -b 128 " + adec_test::Quote(dir.File("a.wav")) + " " +
                       adec_test::Quote(dir.File("a.mp3")));
        return adec_test::ReadFile(dir.File("a.mp3"));
    }();
    return bytes;
}

// Runs Python with mutagen; the script sees the file path as `path`. Returns standard output.
inline std::string Mutagen(const std::string& path, const std::string& script) {
    const std::string program = "import sys\npath = sys.argv[1]\n" + script;
    return adec_test::RunCapture(std::string(adec_test::kPython) + " -c " + adec_test::Quote(program) + " " +
                                 adec_test::Quote(path) + " 2>&1");
}

// Runs body in a child process; its exit status (0 when body returned true).
inline int InChild(const std::function<bool()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace id3_test
