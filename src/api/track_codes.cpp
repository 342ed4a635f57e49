// The whole-track pass behind ProcessFileCodes. Memory: the decode itself (2 bytes per sample,
// held by the caller) plus one stretch of (lead + step + tail) = 84 s in the indexer, whose
// working set is a few bytes per sample of that stretch (about 15 MB at 44.1 kHz), whatever
// the length of the track.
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

int CodeWholeTrack(const int16_t* pcm, int64_t count, const TPcmFormat& format, const TIndexParams& params,
                   const StretchLayout& layout, TrackCodes& out) {
    out = TrackCodes{};
    const int64_t rate = format.SamplesPerSec;
    if (pcm == nullptr || count <= 0 || rate <= 0) return adec::indexer::kProcessNoInput + 10;
    const int64_t seconds = (count + rate - 1) / rate;
    out.frames = static_cast<int32_t>(std::min<int64_t>(count * kFramesPerSecond / rate, INT32_MAX));
    int firstFailure = 0;
    bool anyStretch = false;
    adec::indexer::TVesk_Indexator indexer;
    indexer.SetParams(params);
    for (int64_t owned = 0; owned == 0 || owned < seconds; owned += layout.step) {
        int64_t start = std::max<int64_t>(0, owned - layout.lead);
        const int64_t end = std::min<int64_t>(seconds, owned + layout.step + layout.tail);
        // The last stretch reaches back far enough for five windows at every start offset.
        start = std::max<int64_t>(0, std::min(start, end - (layout.lead + layout.tail)));
        const int64_t first = start * rate;
        const int64_t n = std::min(count, end * rate) - first;
        if (n <= 0) break;
        const int64_t bytes = n * 2;
        if (bytes > INT32_MAX) return adec::indexer::kProcessNoInput + 10;
        const int rc = indexer.Process(reinterpret_cast<const uint8_t*>(pcm + first), static_cast<int>(bytes), &format);
        if (rc != 0) {
            if (firstFailure == 0) firstFailure = rc;
        } else {
            const int64_t ownedHi = end >= seconds ? INT64_MAX : (owned + layout.step) * kFramesPerSecond;
            TakeOwned(indexer, 2, start * kFramesPerSecond, owned * kFramesPerSecond, ownedHi, out.envelope);
            TakeOwned(indexer, 1, start * kFramesPerSecond, owned * kFramesPerSecond, ownedHi, out.feature);
            anyStretch = true;
        }
        if (end >= seconds) break;
    }
    if (!anyStretch) {
        out = TrackCodes{};
        return firstFailure + 10;
    }
    SortByPosition(out.envelope);
    SortByPosition(out.feature);
    return 0;
}

}  // namespace adec::api
