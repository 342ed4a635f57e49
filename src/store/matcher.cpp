// Scoring. Measured on real music transcoded (MP3 128k, AAC 96k, Ogg q0, MP3 at 8 kHz): at
// the true position difference 60-90 % of a whole file's EnvelopeCodes agree with the stored
// ones within one frame (the query's frames fall up to 50 ms off the stored ones, so the votes
// split between two neighbouring differences), but only 0-2 % of its FeatureCodes; two
// different pieces agree in under 0.1 %. So the EnvelopeCodes alone vote and a match's score
// is the number of them that agree within one frame (100 ms) of the best difference; the
// FeatureCodes are reported beside it, never weighed in.
#include "store/matcher.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "store/postings.h"

namespace adec::store {

namespace {

constexpr int kMinThreshold = 10;
constexpr size_t kMaxQueryRepeats = 8;      // a code at more query positions (silence, a drone) is dropped
constexpr double kCommonFactor = 64.0;      // a key with more postings than this many times the mean is dropped
constexpr size_t kMinCommonCap = 20000;
constexpr int64_t kShiftBias = int64_t{1} << 23;  // differences of +-8M frames (233 hours) fit

struct Vote {
    uint64_t key;       // track and difference
    uint32_t position;  // the query position that voted
    bool operator<(const Vote& o) const { return key != o.key ? key < o.key : position < o.position; }
};

uint64_t VoteKey(int64_t track, int64_t shift) {
    return (static_cast<uint64_t>(track) << 24) | static_cast<uint64_t>(shift + kShiftBias);
}

}  // namespace

int32_t ThresholdFor(int32_t queryCodes) {
    return std::max<int32_t>(kMinThreshold, static_cast<int32_t>(std::ceil(queryCodes * 0.02)));
}

QueryOutcome MatchCodes(Backend& backend, const std::vector<Pair>& envelope, double postingsPerKey,
                        const MatchOptions& options) {
    QueryOutcome out;
    out.queryCodes = static_cast<int32_t>(envelope.size());
    out.threshold = ThresholdFor(out.queryCodes);

    // key -> the query positions holding it
    std::unordered_map<uint32_t, std::vector<uint32_t>> positions;
    positions.reserve(envelope.size());
    for (const Pair& p : envelope) positions[KeyOf(0, p.code)].push_back(p.position);
    std::vector<uint32_t> buckets;
    for (auto it = positions.begin(); it != positions.end();) {
        if (it->second.size() > kMaxQueryRepeats) {
            it = positions.erase(it);
            continue;
        }
        buckets.push_back(BucketOf(it->first));
        ++it;
    }
    std::sort(buckets.begin(), buckets.end());
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());

    const size_t cap = std::max(kMinCommonCap, static_cast<size_t>(kCommonFactor * postingsPerKey));
    std::vector<Vote> votes;
    // Postings of the current bucket, per low bits, until the bucket is complete.
    struct Hit {
        int64_t track;
        uint32_t position;
    };
    constexpr uint32_t kLows = 1u << kBucketLowBits;
    std::vector<Hit> hits[kLows];
    size_t counts[kLows] = {};
    const std::vector<uint32_t>* wanted[kLows] = {};
    uint32_t current = UINT32_MAX;
    auto finish = [&] {
        for (uint32_t low = 0; low < kLows; ++low) {
            if (wanted[low] != nullptr && counts[low] <= cap) {
                for (const Hit& h : hits[low])
                    for (uint32_t qp : *wanted[low])
                        votes.push_back({VoteKey(h.track, static_cast<int64_t>(h.position) - qp), qp});
            }
            hits[low].clear();
            counts[low] = 0;
            wanted[low] = nullptr;
        }
    };
    backend.FetchBuckets(buckets, [&](uint32_t bucket, const uint8_t* data, size_t size) {
        if (bucket != current) {
            finish();
            current = bucket;
            for (uint32_t low = 0; low < kLows; ++low) {
                auto it = positions.find((bucket << kBucketLowBits) | low);
                wanted[low] = it == positions.end() ? nullptr : &it->second;
            }
        }
        DecodePostings(data, size, [&](int64_t track, uint32_t position, uint32_t low) {
            if (wanted[low] == nullptr || track == options.exclude) return;
            if (++counts[low] <= cap) hits[low].push_back({track, position});
        });
    });
    finish();

    // Runs of equal (track, difference); then, per track, the three-frame window with the most
    // distinct query positions agreeing (a query code may meet the same code in neighbouring
    // frames of the track, and counts once).
    std::sort(votes.begin(), votes.end());
    struct Cell {
        int64_t track, shift;
        size_t begin, end;  // its votes
    };
    std::vector<Cell> cells;
    for (size_t i = 0; i < votes.size();) {
        size_t j = i;
        while (j < votes.size() && votes[j].key == votes[i].key) ++j;
        cells.push_back({static_cast<int64_t>(votes[i].key >> 24),
                         static_cast<int64_t>(votes[i].key & ((uint64_t{1} << 24) - 1)) - kShiftBias, i, j});
        i = j;
    }
    auto neighbour = [&](size_t i, size_t k) {
        return k < cells.size() && cells[k].track == cells[i].track && std::llabs(cells[k].shift - cells[i].shift) == 1;
    };
    std::vector<Match> best;
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (best.empty() || best.back().track != cells[i].track) best.push_back({cells[i].track, 0, 0, 0, 0});
        Match& m = best.back();
        size_t raw = cells[i].end - cells[i].begin;
        for (size_t k : {i - 1, i + 1})
            if (neighbour(i, k)) raw += cells[k].end - cells[k].begin;
        if (raw < static_cast<size_t>(out.threshold) || static_cast<int32_t>(raw) <= m.score) continue;
        seen.clear();
        double weighted = 0;
        for (size_t k : {i - 1, i, i + 1}) {
            if (k != i && !neighbour(i, k)) continue;
            for (size_t v = cells[k].begin; v < cells[k].end; ++v) seen.push_back(votes[v].position);
            weighted += static_cast<double>(cells[k].shift) * static_cast<double>(cells[k].end - cells[k].begin);
        }
        std::sort(seen.begin(), seen.end());
        const auto distinct = static_cast<int32_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
        if (distinct > m.score) {
            m.score = distinct;
            m.shiftFrames = static_cast<int32_t>(cells[i].shift);
            m.offsetMs = static_cast<int32_t>(std::lround(weighted / static_cast<double>(raw) * 100.0));
        }
    }
    std::erase_if(best, [&](const Match& m) { return m.score < out.threshold; });
    std::sort(best.begin(), best.end(),
              [](const Match& a, const Match& b) { return a.score != b.score ? a.score > b.score : a.track < b.track; });
    if (best.size() > options.maxMatches) best.resize(options.maxMatches);
    out.matches = std::move(best);
    return out;
}

int32_t AgreeingAt(const std::vector<Pair>& query, const std::vector<Pair>& track, int32_t shift) {
    std::unordered_map<uint32_t, uint32_t> at;  // position -> code of the track
    at.reserve(track.size());
    for (const Pair& p : track) at.emplace(p.position, p.code);
    int32_t n = 0;
    for (const Pair& q : query) {
        const int64_t base = static_cast<int64_t>(q.position) + shift;
        for (int64_t d : {0, -1, 1}) {
            const int64_t pos = base + d;
            if (pos < 0) continue;
            auto it = at.find(static_cast<uint32_t>(pos));
            if (it != at.end() && it->second == q.code) {
                ++n;
                break;
            }
        }
    }
    return n;
}

}  // namespace adec::store
