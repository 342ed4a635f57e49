#pragma once
// The audio content indexer: one block of single-channel PCM in; per-frame feature values
// of two frequency bands and two lists of (20-bit code, position) pairs out.
#include <cstdint>
#include <vector>

#include "adec.h"
#include "indexer/band_analyzer.h"
#include "indexer/marray.h"

namespace adec::indexer {

// Results of Process.
enum ProcessResult : int {
    kProcessOk = 0,
    kProcessNoInput = 1,       // no data, or a sample depth below 8 bits
    kProcessBand1Short = 2,    // band 1 has too few windows at some start offset
    kProcessBand2Short = 3,    // band 2 has too few windows at some start offset
    kProcessBand1Silent = 111,  // band 1 yields no frame
    kProcessBand2Silent = 112,  // band 2 yields no frame
};

// The shape classes of five consecutive windows of both bands as one code: band 1 in
// bits 0-9, band 2 in bits 10-19, two bits per window.
int32_t PackCode(const int8_t* band1Shapes, const int8_t* band2Shapes);

class TVesk_Indexator {
public:
    TVesk_Indexator();
    virtual ~TVesk_Indexator();
    TVesk_Indexator(const TVesk_Indexator&) = delete;
    TVesk_Indexator& operator=(const TVesk_Indexator&) = delete;

    // Runs the whole analysis over `length` bytes of PCM in `format`; see ProcessResult.
    int Process(const uint8_t* data, int length, const TPcmFormat* format, int reserved = 0);
    void Reset();

    void SetParams(const TIndexParams& params) { params_ = params; }
    const TIndexParams& Params() const { return params_; }

    // Number of ints (twice the pairs) in list 1 (FeatureCodes) or otherwise list 2 (EnvelopeCodes).
    int CodeListLength(int list) const { return List(list).Count(); }
    virtual int GetCode(int i, int list) const;
    virtual bool GetPair(int i, int* code, int* position, int list) const;

    const TBandAnalyzer& Analyzer(int band) const { return band == 1 ? analyzer1_ : analyzer2_; }
    const TPcmFormat& Format() const { return format_; }
    const std::vector<int16_t>& Samples() const { return samples_; }

private:
    const TMyIntvec& List(int list) const { return list == 1 ? featureCodes_ : envelopeCodes_; }
    void ConvertSamples(const uint8_t* data, int length);
    void FilterBands(std::vector<int16_t>& band1, std::vector<int16_t>& band2) const;
    bool EmitCodes(int offset, int64_t offsetsPerWindow);

    TPcmFormat format_{};
    TMyIntvec featureCodes_{32};
    TMyIntvec envelopeCodes_{32};
    std::vector<int16_t> samples_;
    TBandAnalyzer analyzer1_, analyzer2_;
    int commonWindows_ = 0;
    TIndexParams params_{45000, 3000, 100, 15000};
};

}  // namespace adec::indexer
