#pragma once
// The waveform as a picture: the min/max envelope of the samples over the width of an SVG image.
#include <cstdint>
#include <string>

namespace adec_cli {

struct SvgSize {
    int width = 1200;
    int height = 240;
};

// An SVG document showing the envelope of `count` samples at `rate` Hz, titled with `title`.
std::string WaveformSvg(const int16_t* samples, size_t count, int rate, const std::string& title, SvgSize size);

}  // namespace adec_cli
