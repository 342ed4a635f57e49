#pragma once
// FLAC fixtures made at test time by sox, flac and ffmpeg, and what the oracles say of them.
#include <cstdint>
#include <string>
#include <vector>

#include "adec.h"
#include "support/test_support.h"

namespace adec_flac_test {

enum class Maker {
    Flac,     // flac from a WAV
    FlacOgg,  // flac --ogg
    Ffmpeg,   // ffmpeg -c:a flac
    Pipe,     // flac writing to a pipe: STREAMINFO holds no sample count
};

struct Case {
    const char* name;
    Maker maker;
    int rate;
    int channels;
    int bits;
    double seconds;
};

// Every shape the branch must read: rates, depths, channel counts, makers.
inline const std::vector<Case>& Cases() {
    static const std::vector<Case> cases{
        {"mono8k.flac", Maker::Flac, 8000, 1, 16, 3.5},
        {"stereo22k.flac", Maker::Ffmpeg, 22050, 2, 16, 4.2},
        {"stereo44k.flac", Maker::Flac, 44100, 2, 16, 6.3},
        {"stereo44k24.flac", Maker::Flac, 44100, 2, 24, 5.1},
        {"stereo96k24.flac", Maker::Ffmpeg, 96000, 2, 24, 3.3},
        {"six48k.flac", Maker::Flac, 48000, 6, 16, 3.2},
        {"mono32k8.flac", Maker::Flac, 32000, 1, 8, 2.4},
        {"stereo44k.oga", Maker::FlacOgg, 44100, 2, 16, 4.7},
        {"mono48k24.oga", Maker::FlacOgg, 48000, 1, 24, 3.1},
        {"pipe44k.flac", Maker::Pipe, 44100, 2, 16, 5.6},
    };
    return cases;
}

// A synthesized WAV file of the given depth (sox).
inline void SynthWav(const std::string& path, double seconds, int rate, int channels, int bits) {
    const std::string cmd = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
                            std::to_string(bits) + " " + adec_test::Quote(path) + " synth " + std::to_string(seconds) +
                            " sine 220 sine 330 sine 440 sine 550 sine 660 sine 770 tremolo 3 60 gain -3 2>/dev/null";
    ASSERT_EQ(adec_test::Run(cmd), 0) << cmd;
}

inline void Make(const Case& c, const std::string& wav, const std::string& out) {
    using adec_test::Quote;
    std::string cmd;
    switch (c.maker) {
        case Maker::Flac: cmd = "flac -s -f -o " + Quote(out) + " " + Quote(wav); break;
        case Maker::FlacOgg: cmd = "flac -s -f --ogg -o " + Quote(out) + " " + Quote(wav); break;
        case Maker::Ffmpeg: cmd = "ffmpeg -v quiet -y -i " + Quote(wav) + " -c:a flac " + Quote(out); break;
        case Maker::Pipe:
            cmd = "sox " + Quote(wav) + " -t raw - | flac -s --force-raw-format --endian=little --sign=signed --channels=" +
                  std::to_string(c.channels) + " --bps=" + std::to_string(c.bits) + " --sample-rate=" +
                  std::to_string(c.rate) + " -c - > " + Quote(out);
            break;
    }
    ASSERT_EQ(adec_test::Run(cmd), 0) << cmd;
}

// Interleaved 16-bit PCM of every channel as flac -d decodes it; other depths than 16 reduced
// by sox without dither (which rounds half up and saturates).
inline std::vector<int16_t> ReferencePcm(const std::string& path, int bits) {
    using adec_test::Quote;
    const std::string raw =
        bits == 16 ? adec_test::RunCapture("flac -s -d -c --force-raw-format --endian=little --sign=signed " + Quote(path))
                   : adec_test::RunCapture("flac -s -d -c " + Quote(path) + " | sox -t wav - -D -b 16 -e signed -L -t raw -");
    return adec_test::ToSamples(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

// The one-channel reduction of interleaved PCM: (L + R) >> 1, or the floor mean of all
// channels but LFE (the fourth of six or more in FLAC's order).
inline std::vector<int16_t> Mono(const std::vector<int16_t>& pcm, int channels) {
    if (channels == 1) return pcm;
    std::vector<int16_t> out;
    for (size_t i = 0; i + channels <= pcm.size(); i += channels) {
        int32_t sum = 0, used = 0;
        for (int c = 0; c < channels; ++c) {
            if (channels >= 6 && c == 3) continue;
            sum += pcm[i + c];
            ++used;
        }
        const int32_t q = sum / used, r = sum % used;
        out.push_back(static_cast<int16_t>(r < 0 ? q - 1 : q));
    }
    return out;
}

inline TMetaData Fill(const std::string& path) {
    TMetaData meta;
    CAdec dec;
    EXPECT_TRUE(dec.Open(path.c_str())) << path;
    dec.FillMetaData(&meta);
    return meta;
}

}  // namespace adec_flac_test
