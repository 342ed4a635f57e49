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

// Calibrated on clips of music held out of the store: they score 0 nearly always, but a piece
// that quotes a stored one (an arrangement of the same theme) scored 10-11 of its 147 codes (a
// 30 s clip), i.e. up to 7.5 %; true 20 s clips (47 codes) score 10 and up. So a match must
// reach 10 codes and 8 % of the query's.
constexpr int kMinThreshold = 10;
constexpr double kMinShare = 0.08;
constexpr int32_t kMinDistinctCodes = 5;    // agreeing codes must be this many different ones, and a third of the score
constexpr size_t kMaxQueryRepeats = 8;      // a code at more query positions (silence, a drone) is dropped
constexpr double kCommonFactor = 16.0;      // a key with more postings than this many times the mean is dropped
constexpr size_t kMinCommonCap = 5000;
constexpr int64_t kShiftBias = int64_t{1} << 23;  // differences of +-8M frames (233 hours) fit

struct Vote {
    uint64_t key;       // track and difference
    uint32_t position;  // the query position that voted
    uint32_t code;      // its key
    bool operator<(const Vote& o) const { return key != o.key ? key < o.key : position < o.position; }
};

uint64_t VoteKey(int64_t track, int64_t shift) {
    return (static_cast<uint64_t>(track) << 24) | static_cast<uint64_t>(shift + kShiftBias);
}

}  // namespace

int32_t ThresholdFor(int32_t queryCodes) {
    return std::max<int32_t>(kMinThreshold, static_cast<int32_t>(std::ceil(queryCodes * kMinShare)));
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
    // Scratch kept between queries of a thread: large buffers are not mapped and unmapped anew.
    thread_local std::vector<Vote> votes;
    votes.clear();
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
                        votes.push_back({VoteKey(h.track, static_cast<int64_t>(h.position) - qp), qp,
                                         (current << kBucketLowBits) | low});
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

    // Runs of equal (track, difference) from the keys alone; then, for the tracks whose best
    // three-frame window can reach the threshold, the window with the most distinct query
    // positions agreeing (a query code may meet the same code in neighbouring frames of the
    // track, and counts once).
    thread_local std::vector<uint64_t> keys;
    keys.resize(votes.size());
    for (size_t i = 0; i < votes.size(); ++i) keys[i] = votes[i].key;
    std::sort(keys.begin(), keys.end());
    struct Cell {
        int64_t track, shift;
        uint32_t count;
    };
    thread_local std::vector<Cell> cells;
    cells.clear();
    for (size_t i = 0; i < keys.size();) {
        size_t j = i;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        cells.push_back({static_cast<int64_t>(keys[i] >> 24),
                         static_cast<int64_t>(keys[i] & ((uint64_t{1} << 24) - 1)) - kShiftBias,
                         static_cast<uint32_t>(j - i)});
        i = j;
    }
    auto neighbour = [&](size_t i, size_t k) {
        return k < cells.size() && cells[k].track == cells[i].track && std::llabs(cells[k].shift - cells[i].shift) == 1;
    };
    std::vector<uint64_t> candidates;  // (track, shift) keys of windows that may clear the threshold
    for (size_t i = 0; i < cells.size(); ++i) {
        uint32_t raw = cells[i].count;
        for (size_t k : {i - 1, i + 1})
            if (neighbour(i, k)) raw += cells[k].count;
        if (raw >= static_cast<uint32_t>(out.threshold)) candidates.push_back(VoteKey(cells[i].track, cells[i].shift));
    }
    std::vector<Match> best;
    if (!candidates.empty()) {
        // The votes of the candidates' windows, with their query positions.
        std::vector<Vote> near;
        for (const Vote& v : votes) {
            const uint64_t k = v.key;
            if (std::binary_search(candidates.begin(), candidates.end(), k) ||
                std::binary_search(candidates.begin(), candidates.end(), k + 1) ||
                std::binary_search(candidates.begin(), candidates.end(), k - 1))
                near.push_back(v);
        }
        std::sort(near.begin(), near.end());
        std::vector<uint32_t> seen, codes;
        for (uint64_t c : candidates) {
            const int64_t track = static_cast<int64_t>(c >> 24);
            seen.clear();
            codes.clear();
            double weighted = 0;
            size_t raw = 0;
            for (uint64_t k : {c - 1, c, c + 1}) {
                auto lo = std::lower_bound(near.begin(), near.end(), Vote{k, 0, 0});
                size_t n = 0;
                for (auto it = lo; it != near.end() && it->key == k; ++it, ++n) {
                    seen.push_back(it->position);
                    codes.push_back(it->code);
                }
                weighted += static_cast<double>(static_cast<int64_t>(k & ((uint64_t{1} << 24) - 1)) - kShiftBias) *
                            static_cast<double>(n);
                raw += n;
            }
            std::sort(seen.begin(), seen.end());
            const auto distinct = static_cast<int32_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
            // Real codes change from nearly every frame to the next, so agreement that rests on a
            // few codes repeated (a held note, a drone in both) is no evidence of the same music.
            std::sort(codes.begin(), codes.end());
            const auto kinds = static_cast<int32_t>(std::unique(codes.begin(), codes.end()) - codes.begin());
            if (kinds < kMinDistinctCodes || 3 * kinds < distinct) continue;
            if (best.empty() || best.back().track != track) best.push_back({track, 0, 0, 0, 0});
            Match& m = best.back();
            if (distinct > m.score) {
                m.score = distinct;
                m.shiftFrames = static_cast<int32_t>(static_cast<int64_t>(c & ((uint64_t{1} << 24) - 1)) - kShiftBias);
                m.offsetMs = static_cast<int32_t>(std::lround(weighted / static_cast<double>(raw) * 100.0));
            }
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
