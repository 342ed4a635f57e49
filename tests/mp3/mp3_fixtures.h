#pragma once
// MP3 fixtures made at test time with sox and lame, the mpg123 oracle, and a small
// Layer III header reader of the tests' own for hand-computed expectations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace mp3_test {

using adec_test::Quote;

// A chord with a slow tremolo, so every frame carries sound.
inline void Synth(const std::string& wav, double seconds, int rate, int channels, const std::string& effect = "") {
    const std::string cmd = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
                            Quote(wav) + " synth " + std::to_string(seconds) +
                            " sine 220 sine 330 sine 440 tremolo 3 60 gain -6 " + effect + " 2>/dev/null";
    ASSERT_EQ(adec_test::Run(cmd), 0) << cmd;
}

inline void Lame(const std::string& wav, const std::string& mp3, const std::string& options) {
    const std::string cmd = "lame --quiet " + options + " " + Quote(wav) + " " + Quote(mp3);
    ASSERT_EQ(adec_test::Run(cmd), 0) << cmd;
}

// 16-bit PCM of every frame as mpg123 decodes it (no gapless trimming, like our module).
inline std::vector<int16_t> Mpg123Pcm(const std::string& mp3) {
    const std::string raw = adec_test::RunCapture("mpg123 -q --no-gapless -s " + Quote(mp3) + " 2>/dev/null");
    return adec_test::ToSamples(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

inline double FfprobeSeconds(const std::string& path) {
    const std::string out = adec_test::RunCapture(
        "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + Quote(path));
    return std::atof(out.c_str());
}

inline std::vector<int16_t> Downmix(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> mono(stereo.size() / 2);
    for (size_t k = 0; k < mono.size(); ++k) mono[k] = static_cast<int16_t>((stereo[2 * k] + stereo[2 * k + 1]) >> 1);
    return mono;
}

inline std::vector<int16_t> Samples(const uint8_t* bytes, size_t n) { return adec_test::ToSamples(bytes, n); }

// One Layer III header as the tests read it.
struct Frame {
    int64_t offset = 0;
    int lsf = 0, mpeg25 = 0, kbps = 0, rate = 0, channels = 0, padding = 0;
    int length = 0;
};

inline bool ReadLayer3Header(const std::vector<uint8_t>& f, int64_t at, Frame& out) {
    if (at < 0 || at + 4 > static_cast<int64_t>(f.size())) return false;
    const uint8_t* b = f.data() + at;
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || ((b[1] >> 1) & 3) != 1) return false;
    const int version = (b[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int bitrateIndex = b[2] >> 4, rateBits = (b[2] >> 2) & 3;
    if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateBits == 3) return false;
    static const int kV1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kLsf[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    out.offset = at;
    out.lsf = version == 3 ? 0 : 1;
    out.mpeg25 = version == 0 ? 1 : 0;
    out.kbps = out.lsf ? kLsf[bitrateIndex] : kV1[bitrateIndex];
    out.rate = kRates[version == 3 ? 0 : version == 2 ? 1 : 2][rateBits];
    out.channels = (b[3] >> 6) == 3 ? 1 : 2;
    out.padding = (b[2] >> 1) & 1;
    out.length = 144000 * out.kbps / (out.rate << out.lsf) + out.padding;
    return true;
}

// Size of an ID3v2 tag at the start of the file (header included), else 0.
inline int64_t Id3v2Length(const std::vector<uint8_t>& f) {
    if (f.size() < 10 || f[0] != 'I' || f[1] != 'D' || f[2] != '3') return 0;
    return 10 + ((int64_t{f[6]} << 21) | (int64_t{f[7]} << 14) | (int64_t{f[8]} << 7) | int64_t{f[9]});
}

inline bool EndsInId3v1(const std::vector<uint8_t>& f) {
    return f.size() >= 128 && f[f.size() - 128] == 'T' && f[f.size() - 127] == 'A' && f[f.size() - 126] == 'G';
}

// Every frame from the first one on, following the frame lengths.
inline std::vector<Frame> FrameChain(const std::vector<uint8_t>& f) {
    std::vector<Frame> frames;
    Frame fr;
    for (int64_t at = Id3v2Length(f); ReadLayer3Header(f, at, fr); at += fr.length) {
        if (at + fr.length > static_cast<int64_t>(f.size())) break;
        frames.push_back(fr);
    }
    return frames;
}

inline uint32_t Be32(const std::vector<uint8_t>& f, size_t at) {
    return (uint32_t{f[at]} << 24) | (uint32_t{f[at + 1]} << 16) | (uint32_t{f[at + 2]} << 8) | f[at + 3];
}

// Offset of "Xing" in the first frame, or -1.
inline int64_t XingOffset(const std::vector<uint8_t>& f, const Frame& first) {
    const int side = first.lsf == 0 ? (first.channels == 1 ? 17 : 32) : (first.channels == 1 ? 9 : 17);
    const int64_t at = first.offset + 4 + side;
    if (at + 4 > static_cast<int64_t>(f.size())) return -1;
    return f[at] == 'X' && f[at + 1] == 'i' && f[at + 2] == 'n' && f[at + 3] == 'g' ? at : -1;
}

}  // namespace mp3_test
