/*
 * Finds stored tracks that hold the same recording by querying the store with a thinned copy of a
 * track's own codes, then measuring on the full codes of both sides how much of one agrees with
 * the other. FindDuplicates gathers these pairings first and sorts them by coverage afterwards:
 * pairs covered both ways become edges of a graph whose connected parts are the duplicate groups,
 * and pairs covered one way become partial groups. The sign of a shift (b = a + shift) is carried
 * through all of this and decides the offsets.
 */
#include "store/dups.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "store/matcher.h"

namespace adec::store {

namespace {

constexpr uint32_t kBlockFrames = 30;
constexpr int32_t kBlockAgreements = 3;
constexpr int32_t kCoveredPermille = 800;
constexpr uint32_t kQueryStride = 5;  // a track queries the others with every fifth position

struct Pairing {
    int64_t a, b;
    int32_t shift;  // b position = a position + shift
    int32_t coverA, coverB;
};

// Ids differ between tracks, so the last test leaves no ties and the keeper does not depend on the
// order of the members.
bool Better(const TrackRow& x, const TrackRow& y) {
    if (x.qualityClass != y.qualityClass) return x.qualityClass > y.qualityClass;
    if (x.bitrate != y.bitrate) return x.bitrate > y.bitrate;
    if (x.durationMs != y.durationMs) return x.durationMs > y.durationMs;
    return x.id < y.id;
}

// Needs at least one member, or members[k] is out of bounds; both callers drop groups of fewer
// than two first.
void MarkKeeper(DupGroup& g) {
    size_t k = 0;
    for (size_t i = 1; i < g.members.size(); ++i)
        if (Better(g.members[i].row, g.members[k].row)) k = i;
    g.members[k].keeper = true;
}

}  // namespace

int32_t CoveragePermille(const std::vector<Pair>& a, const std::vector<Pair>& b, int32_t shift) {
    if (a.empty()) return 0;
    std::unordered_map<uint32_t, uint32_t> at;
    at.reserve(b.size());
    for (const Pair& p : b) at.emplace(p.position, p.code);
    std::map<uint32_t, int32_t> blocks;  // block -> agreements
    for (const Pair& p : a) {
        // The lookup creates the block even when nothing in it agrees, so it counts in the divisor
        // below; a stretch where `a` has no codes does not. Position 40 falls in block 1 and, at
        // shift 5, is looked up at 45, 44 and 46.
        int32_t& n = blocks[p.position / kBlockFrames];
        for (int64_t d : {0, -1, 1}) {
            const int64_t pos = static_cast<int64_t>(p.position) + shift + d;
            if (pos < 0) continue;
            auto it = at.find(static_cast<uint32_t>(pos));
            if (it != at.end() && it->second == p.code) {
                ++n;
                break;
            }
        }
    }
    size_t covered = 0;
    for (const auto& [block, n] : blocks) covered += n >= kBlockAgreements;
    // Rounds down: 9 of 11 blocks give 818, which reaches kCoveredPermille, and 7 of 9 give 777,
    // which does not.
    return static_cast<int32_t>(covered * 1000 / blocks.size());
}

std::vector<DupGroup> FindDuplicates(Backend& backend, double postingsPerKey) {
    std::vector<int64_t> ids;
    backend.ForEachTrack(false, [&](const TrackRow& r) { ids.push_back(r.id); });
    std::vector<Pairing> pairings;
    std::set<std::pair<int64_t, int64_t>> seen;
    for (int64_t id : ids) {
        std::vector<TrackRow> rows = backend.GetTracks({id}, true);
        if (rows.empty()) continue;
        CodeArrays mine;
        if (!UnpackCodes(rows[0].codes, mine)) continue;
        std::vector<Pair> query;
        for (const Pair& p : mine.envelope)
            if (p.position % kQueryStride == 0) query.push_back(p);
        if (query.empty()) continue;
        MatchOptions options;
        options.maxMatches = 50;
        options.exclude = id;
        const QueryOutcome found = MatchCodes(backend, query, postingsPerKey, options);
        for (const Match& m : found.matches) {
            const auto key = std::minmax(id, m.track);
            // Two tracks can find each other; the ordered key lets the first finding stand and
            // skips the mirrored one.
            if (!seen.insert(key).second) continue;
            std::vector<TrackRow> other = backend.GetTracks({m.track}, true);
            CodeArrays theirs;
            if (other.empty() || !UnpackCodes(other[0].codes, theirs)) continue;
            const int32_t coverA = CoveragePermille(mine.envelope, theirs.envelope, m.shiftFrames);
            const int32_t coverB = CoveragePermille(theirs.envelope, mine.envelope, -m.shiftFrames);
            pairings.push_back({id, m.track, m.shiftFrames, coverA, coverB});
        }
    }

    // Duplicates: connected through pairs covered both ways; offsets relative to the first member.
    std::map<int64_t, std::vector<std::pair<int64_t, int32_t>>> edges;
    std::vector<Pairing> partials;
    for (const Pairing& p : pairings) {
        const bool a = p.coverA >= kCoveredPermille, b = p.coverB >= kCoveredPermille;
        if (a && b) {
            edges[p.a].push_back({p.b, p.shift});
            edges[p.b].push_back({p.a, -p.shift});
        } else if (a || b) {
            partials.push_back(p);
        }
    }
    std::map<int64_t, int32_t> cover;  // best coverage seen per track
    for (const Pairing& p : pairings) {
        cover[p.a] = std::max(cover[p.a], p.coverA);
        cover[p.b] = std::max(cover[p.b], p.coverB);
    }
    std::vector<DupGroup> groups;
    std::set<int64_t> grouped;
    for (const auto& [start, unused] : edges) {
        if (grouped.count(start) != 0) continue;
        // value: position in the member = position in `start` + value
        std::vector<std::pair<int64_t, int32_t>> members{{start, 0}};
        grouped.insert(start);
        // Breadth-first walk, by index because members grows meanwhile. A and C can share a group
        // through B without being paired themselves. Edges were stored in both directions, so the
        // lookup below adds no key to the map being iterated.
        for (size_t i = 0; i < members.size(); ++i) {
            for (const auto& [next, shift] : edges[members[i].first]) {
                if (!grouped.insert(next).second) continue;
                members.push_back({next, members[i].second + shift});
            }
        }
        std::sort(members.begin(), members.end());
        DupGroup g;
        // The map is walked in id order, so `start` is the lowest id of its group, sorts first and
        // makes base 0. A member with value -20 has its frame 0 at frame 20 of `start`: (0 + 20) *
        // 100 = 2000 ms.
        const int32_t base = members.front().second;
        for (const auto& [mid, shift] : members) {
            std::vector<TrackRow> rows = backend.GetTracks({mid}, false);
            if (rows.empty()) continue;
            DupMember m;
            m.row = std::move(rows[0]);
            m.coveragePermille = cover[mid];
            m.offsetMs = (base - shift) * 100;
            g.members.push_back(std::move(m));
        }
        if (g.members.size() < 2) continue;
        MarkKeeper(g);
        groups.push_back(std::move(g));
    }
    // One group per pairing, so a track can turn up in several partial groups and in a duplicate
    // group as well.
    for (const Pairing& p : partials) {
        DupGroup g;
        g.partial = true;
        // the longer recording first; the held one's offset is where it starts inside it
        const bool aHeld = p.coverA >= kCoveredPermille;
        const int64_t outer = aHeld ? p.b : p.a, inner = aHeld ? p.a : p.b;
        const int32_t innerShift = aHeld ? p.shift : -p.shift;  // outer position = inner position + shift
        for (const auto& [mid, off] : {std::pair{outer, 0}, std::pair{inner, innerShift * 100}}) {
            std::vector<TrackRow> rows = backend.GetTracks({mid}, false);
            if (rows.empty()) continue;
            DupMember m;
            m.row = std::move(rows[0]);
            m.coveragePermille = mid == p.a ? p.coverA : p.coverB;
            m.offsetMs = off;
            g.members.push_back(std::move(m));
        }
        if (g.members.size() < 2) continue;
        MarkKeeper(g);
        groups.push_back(std::move(g));
    }
    return groups;
}

}  // namespace adec::store
