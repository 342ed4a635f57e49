#pragma once
// Ogg Opus test files made once per test run with sox, opusenc and ffmpeg, and the
// independent tools they are checked against (opusdec, opusinfo, mutagen).
#include <cstdint>
#include <string>
#include <vector>

#include "support/ogg_test_pages.h"

namespace opus_test {

struct Fixture {
    std::string path;
    int channels;
    double seconds;  // of the source
};

// Made on first use: "stereo" (44.1 kHz source, opusenc 96 kbit/s, tagged), "mono" (16 kHz,
// opusenc 24 kbit/s), "surround" (5.1 at 48 kHz, opusenc 256 kbit/s), "ffmpeg" (ffmpeg's
// libopus encoder, 64 kbit/s stereo), "picture" (a cover picture, R128 gains and other
// comments beside the tags; the comment header spans several pages).
const Fixture& Get(const std::string& name);
// A fresh path in the run's folder (not made).
std::string Scratch(const std::string& name);
// A copy of a fixture at a fresh path with the given extension (".opus" when empty).
std::string CopyOf(const std::string& name, const std::string& as, const std::string& extension = ".opus");

// opusdec's decode at 48 kHz without dither: interleaved 16-bit samples in the stream's order.
std::vector<int16_t> OpusdecPcm(const std::string& path);

// A 16-bit PCM WAV file, plain or extensible.
struct Wav {
    int channels = 0;
    int rate = 0;
    uint32_t mask = 0;  // the extensible header's speaker bits; 0 for the plain header
    std::vector<int16_t> samples;
};
Wav ReadWav(const std::string& path);
// opusdec's decode to a WAV file (48 kHz, no dither): surround channels in WAV order, under
// their speaker mask.
Wav OpusdecWav(const std::string& path);
// Both read the floats of the same libopus and convert them by the same rule (soft clip, round
// to nearest), so on a build that runs the library opusdec runs the samples are equal; a 32-bit
// build runs another build of libopus, whose float arithmetic may differ in the last bit, so
// there each sample may be 1 off.
inline constexpr int kOpusdecTolerance = sizeof(void*) == 8 ? 0 : 1;
// Checks the sizes and that every sample is within kOpusdecTolerance.
void ExpectLikeOpusdec(const std::vector<int16_t>& got, const std::vector<int16_t>& opusdec, const std::string& what);
// What opusinfo prints after "label:" on its first such line (trimmed).
std::string Opusinfo(const std::string& path, const std::string& label);
// Runs Debian's python3 with mutagen on a script; returns what it printed.
std::string Mutagen(const std::string& script);

using adec_test::Page;
using adec_test::ReadPages;
using adec_test::RefreshChecksums;

}  // namespace opus_test
