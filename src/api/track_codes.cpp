// The whole-track pass behind ProcessFileCodes. It takes the one-channel decode as the decoder
// delivers it and keeps only what the stretches still to run need: one stretch of
// (lead + step + tail) = 84 s, the last (lead + tail) s and up to one step more, about 15 MB
// at 44.1 kHz, plus the
// indexer's working set over one stretch (a few bytes per sample of it), whatever the length
// of the track.
#include "api/track_codes.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "indexer/indexator.h"

namespace adec::api {

namespace {

constexpr int kFramesPerSecond = 10;  // 100 ms frames

void TakeOwned(const adec::indexer::TVesk_Indexator& idx, int list, int64_t firstFrame, int64_t ownedLo,
               int64_t ownedHi, std::vector<int32_t>& out) {
    int code = 0, position = 0;
    for (int i = 0; idx.GetPair(i, &code, &position, list); ++i) {
        const int64_t at = firstFrame + position;
        if (at < ownedLo || at >= ownedHi) continue;
        out.push_back(code);
        out.push_back(static_cast<int32_t>(at));
    }
}

void SortByPosition(std::vector<int32_t>& pairs) {
    const size_t n = pairs.size() / 2;
    std::vector<std::pair<int32_t, int32_t>> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = {pairs[2 * i + 1], pairs[2 * i]};
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < n; ++i) {
        pairs[2 * i] = v[i].second;
        pairs[2 * i + 1] = v[i].first;
    }
}

}  // namespace

struct WholeTrackCoder::Indexer {
    adec::indexer::TVesk_Indexator idx;
};

WholeTrackCoder::WholeTrackCoder(const TPcmFormat& format, const TIndexParams& params, const StretchLayout& layout)
    : format_(format), params_(params), layout_(layout), indexer_(new Indexer) {
    indexer_->idx.SetParams(params_);
}

WholeTrackCoder::~WholeTrackCoder() { delete indexer_; }

void WholeTrackCoder::Feed(const uint8_t* pcm, size_t bytes) {
    held_.insert(held_.end(), pcm, pcm + bytes);
    received_ = held0_ + static_cast<int64_t>(held_.size() / 2);
    RunReady();
}

// Runs the stretches that more samples already follow (so none of them is the last), and drops
// the samples no later stretch needs.
void WholeTrackCoder::RunReady() {
    const int64_t rate = format_.SamplesPerSec;
    if (rate <= 0) return;
    for (;;) {
        const int64_t end = owned_ + layout_.step + layout_.tail;
        if (received_ <= end * rate) break;
        RunStretch(owned_, std::max<int64_t>(0, owned_ - layout_.lead), end, false);
        owned_ += layout_.step;
    }
    // The next stretch starts at owned_ - lead; the last one may reach back (lead + tail) s
    // before the end of the track, which is at least what has arrived.
    const int64_t keep = std::min((owned_ - layout_.lead) * rate, received_ - (layout_.lead + layout_.tail) * rate);
    // Dropped a step at a time, so the samples held move seldom.
    const int64_t drop = std::max<int64_t>(0, keep) - held0_;
    if (drop > 0 && drop >= layout_.step * rate) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(2 * drop));
        held0_ += drop;
    }
}

void WholeTrackCoder::RunStretch(int64_t owned, int64_t start, int64_t end, bool last) {
    const int64_t rate = format_.SamplesPerSec;
    const int64_t first = start * rate;
    const int64_t n = std::min(received_, end * rate) - first;
    if (n <= 0 || first < held0_) return;
    const int64_t bytes = n * 2;
    if (bytes > INT32_MAX) return;
    const uint8_t* at = held_.data() + 2 * (first - held0_);
    const int rc = indexer_->idx.Process(at, static_cast<int>(bytes), &format_);
    if (rc != 0) {
        if (firstFailure_ == 0) firstFailure_ = rc;
        return;
    }
    anyStretch_ = true;
    const int64_t ownedHi = last ? INT64_MAX : (owned + layout_.step) * kFramesPerSecond;
    TakeOwned(indexer_->idx, 2, start * kFramesPerSecond, owned * kFramesPerSecond, ownedHi, codes_.envelope);
    TakeOwned(indexer_->idx, 1, start * kFramesPerSecond, owned * kFramesPerSecond, ownedHi, codes_.feature);
}

int WholeTrackCoder::Finish(TrackCodes& out) {
    out = TrackCodes{};
    const int64_t rate = format_.SamplesPerSec;
    if (rate <= 0 || received_ <= 0) return adec::indexer::kProcessNoInput + 10;
    const int64_t seconds = (received_ + rate - 1) / rate;
    // The last stretch reaches back far enough for five windows at every start offset.
    const int64_t end = seconds;
    const int64_t start =
        std::max<int64_t>(0, std::min(std::max<int64_t>(0, owned_ - layout_.lead), end - (layout_.lead + layout_.tail)));
    RunStretch(owned_, start, end, true);
    if (!anyStretch_) return (firstFailure_ != 0 ? firstFailure_ : adec::indexer::kProcessNoInput) + 10;
    codes_.frames = static_cast<int32_t>(std::min<int64_t>(received_ * kFramesPerSecond / rate, INT32_MAX));
    SortByPosition(codes_.envelope);
    SortByPosition(codes_.feature);
    out = std::move(codes_);
    codes_ = TrackCodes{};
    return 0;
}

int CodeWholeTrack(const int16_t* pcm, int64_t count, const TPcmFormat& format, const TIndexParams& params,
                   const StretchLayout& layout, TrackCodes& out) {
    out = TrackCodes{};
    if (pcm == nullptr || count <= 0) return adec::indexer::kProcessNoInput + 10;
    WholeTrackCoder coder(format, params, layout);
    // In pieces, as a decoder hands them over.
    constexpr int64_t kPiece = 64 * 1024;
    for (int64_t i = 0; i < count; i += kPiece)
        coder.Feed(reinterpret_cast<const uint8_t*>(pcm + i), static_cast<size_t>(std::min(kPiece, count - i) * 2));
    return coder.Finish(out);
}

}  // namespace adec::api
