// The indexer's exported entry points: decode the start of a file, classify its quality,
// run one indexer over the stretch and hand the results out in malloc'd arrays.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "adec.h"
#include "facade/quality.h"
#include "api/track_codes.h"
#include "facade/record_convert.h"
#include "indexer/indexator.h"
#include "platform/error_report.h"

namespace {

using adec::facade::kPathBytes;
using adec::indexer::TVesk_Indexator;

// The two record forms report a stretch that gave no samples with different codes: 1 from
// ProcessFileEx, 2 from ProcessFileA and ProcessFileCodes.
constexpr int kNoBlockWide = 1;
constexpr int kNoBlockNarrow = 2;
// Added to the indexer's own result to set it apart from the codes above: 3 is returned as 13.
constexpr int kIndexerFailureBase = 10;

// Frees the samples along with the block, also when an exception ends the run.
struct BlockRelease {
    void operator()(tDataBlock* block) const { FreeDataBlock(block); }
};
using BlockPtr = std::unique_ptr<tDataBlock, BlockRelease>;

// Uses free to match calloc in NewArray; the arrays later go to the caller, who releases them the
// same way.
struct ArrayRelease {
    void operator()(int32_t* p) const { std::free(p); }
};
using ArrayPtr = std::unique_ptr<int32_t, ArrayRelease>;

// An int32 array for the caller; never null, even for zero elements.
ArrayPtr NewArray(int count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
    // Zeroed memory matters to CopyList, which may stop before the array is full.
    auto* p = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
    // Caught in the exported functions, after the smart pointers have released what was built so
    // far.
    if (p == nullptr) throw std::bad_alloc();
    return ArrayPtr(p);
}

bool FormatKnown(const TMetaData& m) {
    return m.Bitrate != 0 && m.BitsPerSample != 0 && m.Channels != 0 && m.SampleRate != 0;
}

// Whole seconds of the stretch to decode; the sum is formed without overflow.
int StretchSeconds(const TIndexParams& p) {
    // The division drops a started second: 10000 ms plus 3000 ms gives 13, and 12999 ms in total
    // gives 12.
    const long long seconds = (static_cast<long long>(p.AnalysisMs) + p.WindowMs) / 1000;
    return static_cast<int>(std::clamp<long long>(seconds, INT_MIN, INT_MAX));
}

// Describes the decoded samples, not the file: Channels is fixed at 1 whatever the record says.
// For 16 bits at 44100 Hz, BlockAlign is 2 and AvgBytesPerSec 88200.
TPcmFormat PcmFormatOf(const TMetaData& m) {
    TPcmFormat f{};
    const int32_t bytesPerSample = m.BitsPerSample / 8;
    f.FormatTag = 1;
    f.Channels = 1;
    f.SamplesPerSec = static_cast<uint32_t>(m.SampleRate);
    f.AvgBytesPerSec = static_cast<uint32_t>(m.SampleRate) * static_cast<uint32_t>(bytesPerSample);
    f.BlockAlign = static_cast<uint16_t>(bytesPerSample);
    f.BitsPerSample = static_cast<uint16_t>(m.BitsPerSample);
    f.ExtraSize = 0;
    return f;
}

// The results of one run, built in full before any of them is handed out.
struct IndexResults {
    int frames = 0;
    ArrayPtr band2, band1;
    int featureCount = 0, envelopeCount = 0;
    ArrayPtr featureItems, envelopeItems;
};

// `count` is in integers, not pairs, with the code at even and the position at odd indexes.
void CopyList(const TVesk_Indexator& idx, int list, int& count, ArrayPtr& items) {
    count = idx.CodeListLength(list);
    items = NewArray(count);
    int32_t* out = items.get();
    int code = 0, position = 0;
    // The first condition keeps both writes inside the array: with a count of 5 only pairs 0 and 1
    // are copied. If GetPair ends the list early, the rest stays 0 and `count` is not reduced.
    for (int i = 0; 2 * i + 1 < count && idx.GetPair(i, &code, &position, list); ++i) {
        out[2 * i] = code;
        out[2 * i + 1] = position;
    }
}

IndexResults CollectResults(const TVesk_Indexator& idx) {
    IndexResults r;
    const auto& band1 = idx.Analyzer(1).Features();
    const auto& band2 = idx.Analyzer(2).Features();
    // The analyzers may differ in their frame counts; the smaller one keeps both copies below
    // within their sources.
    r.frames = std::min(idx.Analyzer(1).FrameCount(), idx.Analyzer(2).FrameCount());
    r.band2 = NewArray(r.frames);
    r.band1 = NewArray(r.frames);
    // Without frames the source pointers may be null, which memcpy does not allow even for a
    // length of 0.
    if (r.frames > 0) {
        std::memcpy(r.band2.get(), band2.data(), static_cast<size_t>(r.frames) * sizeof(int32_t));
        std::memcpy(r.band1.get(), band1.data(), static_cast<size_t>(r.frames) * sizeof(int32_t));
    }
    CopyList(idx, 1, r.featureCount, r.featureItems);
    CopyList(idx, 2, r.envelopeCount, r.envelopeItems);
    return r;
}

// Passes ownership to the caller. Nothing here can throw, so the caller gets all the arrays or
// none of them.
void HandOut(IndexResults& r, TFrameValues* values, TCodeList* envelopeCodes, TCodeList* featureCodes) {
    values->Count = r.frames;
    values->Band2Values = r.band2.release();
    values->Band1Values = r.band1.release();
    featureCodes->Count = r.featureCount;
    featureCodes->Items = r.featureItems.release();
    envelopeCodes->Count = r.envelopeCount;
    envelopeCodes->Items = r.envelopeItems.release();
}

// Opens `path`, fills `meta`, decodes the stretch, classifies and indexes it. Returns 0
// with `results` filled, or the entry point's failure code.
int IndexFile(const char* path, TMetaData& meta, const TIndexParams& params, int noBlockResult,
              IndexResults& results) {
    adec::platform::DiagnosticPath scope(path);
    CAdec dec;
    if (!dec.Open(path)) return 1;
    dec.FillMetaData(&meta);
    std::memcpy(meta.FilePath, path, kPathBytes);  // the record keeps the path it was given
    if (!FormatKnown(meta)) return 1;
    // Starts at second 1, the beginning of the file.
    BlockPtr block(dec.DecodeToMemory_partly(1, StretchSeconds(params)));
    if (block == nullptr || block->Data == nullptr) return noBlockResult;
    adec::facade::ClassifyQuality(&meta);
    const TPcmFormat format = PcmFormatOf(meta);
    TVesk_Indexator indexer;
    indexer.SetParams(params);
    const int rc = indexer.Process(block->Data, block->Length, &format);
    // The results are read from the indexer alone, so the samples can go before the result arrays
    // are allocated.
    block.reset();
    if (rc != 0) return rc + kIndexerFailureBase;
    results = CollectResults(indexer);
    return 0;
}

bool ArgumentsUsable(const void* meta, const TFrameValues* values, const TCodeList* envelopeCodes,
                     const TCodeList* featureCodes, const TIndexParams* params) {
    // A frame length of 0 would divide the window length by zero.
    return meta != nullptr && values != nullptr && envelopeCodes != nullptr && featureCodes != nullptr &&
           params != nullptr && params->FrameMs != 0;
}

int ProcessFileExImpl(TMetaDataW* wide, TFrameValues* values, TCodeList* envelopeCodes, TCodeList* featureCodes,
                      const TIndexParams& params) {
    char path[kPathBytes];
    if (!adec::facade::WidePathToNarrow(*wide, path)) return 1;
    TMetaData meta;
    std::memset(&meta, 0, sizeof meta);
    IndexResults results;
    // The file is worked on in a local narrow record, so the caller's wide record is written only
    // after a successful run.
    const int rc = IndexFile(path, meta, params, kNoBlockWide, results);
    if (rc != 0) return rc;
    adec::facade::NarrowToWide(meta, wide);
    HandOut(results, values, envelopeCodes, featureCodes);
    return 0;
}

int ProcessFileAImpl(TMetaData* meta, TFrameValues* values, TCodeList* envelopeCodes, TCodeList* featureCodes,
                     const TIndexParams& params) {
    char path[kPathBytes];
    if (!adec::facade::CopyPathField(meta->FilePath, path)) return 1;
    IndexResults results;
    // The caller's record is filled in place, so unlike the wide form it may have changed even
    // when the run fails.
    const int rc = IndexFile(path, *meta, params, kNoBlockNarrow, results);
    if (rc != 0) return rc;
    HandOut(results, values, envelopeCodes, featureCodes);
    return 0;
}

ArrayPtr CopyPairs(const std::vector<int32_t>& pairs) {
    ArrayPtr items = NewArray(static_cast<int>(pairs.size()));
    // An empty vector may have a null data pointer, so the copy is skipped; the caller still gets
    // a non-null array with count 0.
    if (!pairs.empty()) std::memcpy(items.get(), pairs.data(), pairs.size() * sizeof(int32_t));
    return items;
}

// Codes the whole file instead of a stretch at its start. The record is filled in place, while the
// lists and `frames` are written only on success.
int ProcessFileCodesImpl(TMetaData* meta, TCodeList* envelopeCodes, TCodeList* featureCodes,
                         const TIndexParams& params, int32_t* frames) {
    char path[kPathBytes];
    if (!adec::facade::CopyPathField(meta->FilePath, path)) return 1;
    CAdec dec;
    if (!dec.Open(path)) return 1;
    dec.FillMetaData(meta);
    std::memcpy(meta->FilePath, path, kPathBytes);
    if (!FormatKnown(*meta)) return 1;
    BlockPtr block(dec.DecodeToMemory());
    // At least one 16-bit sample is needed, because the length is passed on below as a number of
    // such samples, Length / 2.
    if (block == nullptr || block->Data == nullptr || block->Length < 2) return kNoBlockNarrow;
    adec::facade::ClassifyQuality(meta);
    const TPcmFormat format = PcmFormatOf(*meta);
    adec::api::TrackCodes codes;
    const int rc = adec::api::CodeWholeTrack(reinterpret_cast<const int16_t*>(block->Data), block->Length / 2, format,
                                             params, adec::api::StretchLayout{}, codes);
    block.reset();
    // Returned as it is, without the offset IndexFile adds to the indexer's results.
    if (rc != 0) return rc;
    // Both copies exist before the caller's lists are touched. If the second allocation throws,
    // the first array is freed and the lists keep their old contents.
    ArrayPtr envelope = CopyPairs(codes.envelope);
    ArrayPtr feature = CopyPairs(codes.feature);
    envelopeCodes->Count = static_cast<int32_t>(codes.envelope.size());
    envelopeCodes->Items = envelope.release();
    featureCodes->Count = static_cast<int32_t>(codes.feature.size());
    featureCodes->Items = feature.release();
    // Optional, which is why the exported function does not check this pointer.
    if (frames != nullptr) *frames = codes.frames;
    return 0;
}

}  // namespace

extern "C" {

ADEC_API int ProcessFileEx(TMetaDataW* meta, TFrameValues* values, TCodeList* envelopeCodes, TCodeList* featureCodes,
                           const TIndexParams* params) {
    if (!ArgumentsUsable(meta, values, envelopeCodes, featureCodes, params)) return 1;
    try {
        return ProcessFileExImpl(meta, values, envelopeCodes, featureCodes, *params);
    } catch (...) {
        // Running out of memory is therefore reported with the same code as a file that cannot be
        // opened.
        return 1;
    }
}

ADEC_API int ProcessFileA(TMetaData* meta, TFrameValues* values, TCodeList* envelopeCodes, TCodeList* featureCodes,
                          const TIndexParams* params) {
    if (!ArgumentsUsable(meta, values, envelopeCodes, featureCodes, params)) return 1;
    try {
        return ProcessFileAImpl(meta, values, envelopeCodes, featureCodes, *params);
    } catch (...) {
        return 1;
    }
}

// Positions count frames only with the analysis's own frame and window (100 ms, 3 s).
ADEC_API int ProcessFileCodes(TMetaData* meta, TCodeList* envelopeCodes, TCodeList* featureCodes,
                              const TIndexParams* params, int32_t* frames) {
    if (meta == nullptr || envelopeCodes == nullptr || featureCodes == nullptr || params == nullptr ||
        params->FrameMs != 100 || params->WindowMs != 3000)
        return 1;
    try {
        return ProcessFileCodesImpl(meta, envelopeCodes, featureCodes, *params, frames);
    } catch (...) {
        return 1;
    }
}

}  // extern "C"
