// The indexer core: sample conversion and decimation, band filtering, the two band
// analyzers and the packing of window shapes into codes.
#include "indexer/indexator.h"

#include <algorithm>
#include <new>

#include "indexer/band_filter.h"

namespace adec::indexer {
namespace {

// Fixed analysis constants, the same for every call.
constexpr uint32_t kHighestUndecimatedRate = 16000;
constexpr int kFrameMs = 100;
constexpr int kWindowMs = 3000;
constexpr int kCodeSpanMs = 15000;
constexpr int kBand1LongestPeriodMs = 15;
constexpr int kBand2LongestPeriodMs = 5;
constexpr int kToleranceSamples = 1;
constexpr double kMinimumScore = 0.2;
constexpr float kFrameOffsetMs = 0.0f;
// Five windows, 15000 / 3000, make one code. PackCode's shift of 10 for band 2 is twice this
// number, so the two must change together.
constexpr int kWindowsPerCode = kCodeSpanMs / kWindowMs;

// Turns a failed append, which the list reports only by its return value, into an exception that
// leaves Process.
void AppendOrThrow(TMyIntvec& list, int code, int position) {
    if (!list.AppendPair(code, position)) throw std::bad_alloc();
}

}  // namespace

// Both arrays must hold five readable classes. Band 1 classes 1, 2, 3, 0, 0 give 1 + 8 + 48 = 57.
// A band 2 class of 1 in the first window adds 1024, so the code is 1081.
int32_t PackCode(const int8_t* band1Shapes, const int8_t* band2Shapes) {
    uint32_t code = 0;
    for (int k = 0; k < kWindowsPerCode; ++k) {
        code |= (static_cast<uint32_t>(band1Shapes[k]) & 3u) << (2 * k);
        code |= (static_cast<uint32_t>(band2Shapes[k]) & 3u) << (2 * k + 10);
    }
    return static_cast<int32_t>(code);
}

TVesk_Indexator::TVesk_Indexator() = default;

TVesk_Indexator::~TVesk_Indexator() { Reset(); }

// Returns to the state before any Process call, except that params_ survives and the code lists
// keep their storage.
void TVesk_Indexator::Reset() {
    samples_.clear();
    samples_.shrink_to_fit();
    format_ = TPcmFormat{};
    featureCodes_.Clear();
    envelopeCodes_.Clear();
    analyzer1_.Reset();
    analyzer2_.Reset();
    commonWindows_ = 0;
}

// The bound on i keeps 2 * i + 1 within int. Since codes use 20 bits and are never negative, -1
// can only mean that there is no such pair.
int TVesk_Indexator::GetCode(int i, int list) const {
    const int* item = i >= 0 && i <= (INT32_MAX - 1) / 2 ? List(list).ItemAt(2 * i) : nullptr;
    return item != nullptr ? *item : -1;
}

// Leaves both outputs untouched when it returns false.
bool TVesk_Indexator::GetPair(int i, int* code, int* position, int list) const {
    const TMyIntvec& l = List(list);
    const int* item = i >= 0 && i <= (INT32_MAX - 1) / 2 ? l.ItemAt(2 * i) : nullptr;
    if (item == nullptr || l.ItemAt(2 * i + 1) == nullptr) return false;
    *code = item[0];
    *position = item[1];
    return true;
}

// 16-bit samples from the input, every second one kept above 16000 Hz (no anti-alias
// filter: the bands lie far below the halved rate's limit).
void TVesk_Indexator::ConvertSamples(const uint8_t* data, int length) {
    const int bytesPerSample = format_.BitsPerSample >> 3;
    int n = length / bytesPerSample;
    size_t step = static_cast<size_t>(bytesPerSample);
    if (format_.SamplesPerSec > kHighestUndecimatedRate) {
        // The format is halved along with the data because the filter design and both analyzers
        // take their rate from format_. Input at 44100 Hz continues as 22050 Hz, while 16000 Hz
        // stays as it is.
        format_.SamplesPerSec >>= 1;
        format_.AvgBytesPerSec >>= 1;
        // Rounds down, so of five input samples those at 0 and 2 are kept.
        n /= 2;
        step *= 2;
    }
    samples_.resize(static_cast<size_t>(n));
    const bool eightBit = format_.BitsPerSample == 8;
    for (int k = 0; k < n; ++k) {
        const uint8_t* p = data + static_cast<size_t>(k) * step;
        // Eight-bit samples are unsigned around 128 and become -128 to 127, without scaling up to
        // the 16-bit range.
        samples_[static_cast<size_t>(k)] =
            eightBit ? static_cast<int16_t>(p[0] - 128) : static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    }
}

void TVesk_Indexator::FilterBands(std::vector<int16_t>& band1, std::vector<int16_t>& band2) const {
    // The zeros matter: BandPassSamples writes nothing at a rate without a design, and the bands
    // are then silent rather than undefined.
    band1.assign(samples_.size(), 0);
    band2.assign(samples_.size(), 0);
    BandPassSamples(samples_.data(), band1.data(), band2.data(), static_cast<int>(samples_.size()),
                    format_.SamplesPerSec);
}

bool TVesk_Indexator::EmitCodes(int offset, int64_t offsetsPerWindow) {
    commonWindows_ = std::min(analyzer1_.WindowCount(), analyzer2_.WindowCount());
    auto emit = [&](const std::vector<int8_t>& shapes1, const std::vector<int8_t>& shapes2, TMyIntvec& list) {
        // Successive codes overlap by four windows, so seven common windows give three codes. With
        // fewer than five the loop adds nothing.
        for (int w = 0; w + kWindowsPerCode <= commonWindows_; ++w) {
            // Positions wrap like the 32-bit ints they are stored in.
            const auto position = static_cast<int32_t>(static_cast<uint32_t>(offset + w * offsetsPerWindow));
            AppendOrThrow(list, PackCode(shapes1.data() + w, shapes2.data() + w), position);
        }
    };
    // Both lists get the same positions in the same order, so pair i of one matches pair i of the
    // other.
    emit(analyzer1_.FeatureShapes(), analyzer2_.FeatureShapes(), featureCodes_);
    emit(analyzer1_.EnvelopeShapes(), analyzer2_.EnvelopeShapes(), envelopeCodes_);
    return true;
}

int TVesk_Indexator::Process(const uint8_t* data, int length, const TPcmFormat* format, int /*reserved*/) {
    // These checks come before Reset, so a rejected call leaves the previous results in place.
    if (data == nullptr || length < 1 || format == nullptr) return kProcessNoInput;
    // Below 8 bits a sample has no whole byte; with no frame length there are no offsets.
    if ((format->BitsPerSample >> 3) == 0 || params_.FrameMs == 0) return kProcessNoInput;
    // Must precede the copy of the format, since Reset clears format_. ConvertSamples in turn
    // needs that copy.
    Reset();
    format_ = *format;
    ConvertSamples(data, length);

    std::vector<int16_t> band1, band2;
    FilterBands(band1, band2);
    analyzer1_.Load(std::move(band1), format_);
    analyzer1_.Configure(kFrameMs, kFrameOffsetMs, kBand1LongestPeriodMs, kToleranceSamples, kMinimumScore, kWindowMs);
    if (analyzer1_.ComputeFrames() < 1) return kProcessBand1Silent;
    analyzer2_.Load(std::move(band2), format_);
    analyzer2_.Configure(kFrameMs, kFrameOffsetMs, kBand2LongestPeriodMs, kToleranceSamples, kMinimumScore, kWindowMs);
    if (analyzer2_.ComputeFrames() < 1) return kProcessBand2Silent;

    const int64_t offsets = static_cast<int64_t>(params_.WindowMs) / params_.FrameMs;
    // Shifts the window grid by one step per pass. With 30 offsets the positions run 0, 30, 60 and
    // so on, then 1, 31, 61, so a list is not ascending as a whole.
    for (int64_t i = 0; i < offsets; ++i) {
        const int start = static_cast<int>(i);
        const bool band1Ok = analyzer1_.LayOutWindows(start, kWindowsPerCode) == 0;
        const bool band2Ok = analyzer2_.LayOutWindows(start, kWindowsPerCode) == 0;
        // Band 2 is tested first, so its result is returned when both bands are short. Codes from
        // earlier offsets stay in the lists.
        if (!band2Ok) return kProcessBand2Short;
        if (!band1Ok) return kProcessBand1Short;
        EmitCodes(start, offsets);
    }
    return kProcessOk;
}

}  // namespace adec::indexer
