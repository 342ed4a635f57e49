#pragma once
// The one rule by which decoded Opus samples become 16-bit PCM.
//
// libopusfile's 16-bit read (op_read) shapes its rounding noise with a dither whose state runs
// on from every sample decoded before; the same instant of a file then comes out differently
// depending on where decoding began, and the dither's noise moves the indexer's codes. adec
// reads floats (op_read_float) and converts them itself: peaks past full scale are first
// folded back by libopus's soft clipper (as opusdec does; its memory, like the decoder's, runs
// on from the start of the stream, which every decode reads from), then each value times
// 32768 is rounded to the nearest integer, ties to even, and clamped to [-32768, 32767]
// (in integer arithmetic, so no rounding mode set by the caller changes it).
// So a file always gives the same PCM, and a stretch gives exactly the samples of the whole
// decode at its place.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace adec::opus {

class PcmConverter {
public:
    explicit PcmConverter(int channels) : channels_(channels), clip_(static_cast<size_t>(channels), 0.0f) {}
    // Folds the peaks of `frames` interleaved frames back into full scale, in place. Every
    // decoded frame passes here, also those a stretch drops, so the clipper's memory is the same.
    void SoftClip(float* pcm, int frames);
    // Converts `values` samples that passed SoftClip.
    static void ToInt16(const float* pcm, size_t values, int16_t* out);

private:
    int channels_;
    std::vector<float> clip_;
};

}  // namespace adec::opus
