#pragma once
// The two band-pass filters of the indexer (about 85-1170 Hz and 900-2700 Hz): 8th-order
// IIR designs of four second-order sections each, one coefficient set per supported rate.
#include <cstdint>

namespace adec::indexer {

struct FilterSection {
    double a1, a2;  // denominator 1 + a1 z^-1 + a2 z^-2
    double b1;      // numerator 1 + b1 z^-1 + z^-2 (b1 is +2 or -2)
};

struct FilterDesign {
    double gain;
    FilterSection sections[4];
};

// The design of band 1 or 2 at `rate`, or nullptr when the rate has none.
const FilterDesign* FindFilter(uint32_t rate, int band);

// Filters n samples; the output must be zero-filled by the caller and stays untouched
// when the rate has no design. Each call starts from a zero state.
void BandPass(const float* in, float* out, int n, uint32_t rate, int band);

// Both bands of 16-bit samples straight to 16-bit band signals (the indexer's path: the
// same arithmetic as BandPass on the samples as floats, then FilterOutputToSample). The
// outputs stay untouched when the rate has no design.
void BandPassSamples(const int16_t* in, int16_t* band1, int16_t* band2, int n, uint32_t rate);

// A filter output sample as the 16-bit band signal holds it: truncated toward zero,
// low 16 bits kept (wrapping, not saturating).
int16_t FilterOutputToSample(float v);

}  // namespace adec::indexer
