// The store at catalogue scale, through its C interface, from precomputed code lists:
//   adec_match_scale POOL DB [--tracks N] [--batch B] [--queries Q] [--false Q] [--adders K]
//                    [--skip-add] [--seed S]
//
// The catalogue is synthetic: N four-minute tracks, each a run of 10-40 s segments of the pool's
// catalogue pieces (real code sequences, positions renumbered). Each segment's codes are XORed
// with a mask of its own, except the pool's over-common codes (those in more than 5 % of its
// pieces: silence, fades), which stay as they are, so that they stay over-common in the
// catalogue too: without the masks 100k tracks drawn from a hundred pieces would repeat each
// piece a thousand times, which no real catalogue does. Tracks are regenerated from their
// number, so queries can be cut from them without keeping the catalogue in memory.
//
// Reported: the add rate (tracks/s, B tracks per transaction), the store's size per hour of
// audio, query latency p50/p95 for 30 s slices of stored tracks on one thread with a warm cache
// (and whether the right track came first at the right offset), false matches over slices of
// the held-out pieces (never part of the catalogue), the peak memory of a process that only
// queries, and with --adders K, K processes adding at once (tracks lost or doubled).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "adec_store.h"
#include "pool.h"

namespace {

using adec_bench::CodePair;
using adec_bench::PoolPiece;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTrackFrames = 2400;  // 4 minutes of 100 ms frames
constexpr uint32_t kQueryFrames = 300;   // 30 s

struct Options {
    std::string pool, db;
    int64_t tracks = 100000;
    int batch = 2000;
    int queries = 1000;
    int falseQueries = 30000;
    int adders = 0;
    bool skipAdd = false;
    uint64_t seed = 1;
};

struct Catalogue {
    std::vector<const PoolPiece*> pieces;  // catalogue pieces, lists sorted by position
    std::vector<const PoolPiece*> heldOut;
    std::vector<uint8_t> common;           // 1 << 21 flags: key (list << 20 | code) is over-common
};

using Track = std::vector<CodePair>[2];

void MakeTrack(const Catalogue& c, const Options& o, int64_t index, Track& out) {
    std::mt19937_64 rng(o.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(index));
    out[0].clear();
    out[1].clear();
    uint32_t cursor = 0;
    while (cursor < kTrackFrames) {
        const PoolPiece& p = *c.pieces[rng() % c.pieces.size()];
        uint32_t len = 100 + static_cast<uint32_t>(rng() % 301);
        len = std::min({len, kTrackFrames - cursor, p.frames > 200 ? p.frames - 150 : p.frames});
        const uint32_t start = p.frames > len + 150 ? static_cast<uint32_t>(rng() % (p.frames - len - 150)) : 0;
        const uint32_t mask = static_cast<uint32_t>(rng()) & 0xFFFFF;
        for (int l = 0; l < 2; ++l) {
            const auto& list = p.lists[l];
            auto it = std::lower_bound(list.begin(), list.end(), start,
                                       [](const CodePair& a, uint32_t v) { return a.position < v; });
            for (; it != list.end() && it->position < start + len; ++it) {
                const bool keep = c.common[(static_cast<uint32_t>(l) << 20) | (it->code & 0xFFFFF)] != 0;
                out[l].push_back({keep ? it->code : (it->code ^ mask), it->position - start + cursor});
            }
        }
        cursor += len;
    }
}

std::vector<int32_t> Items(const std::vector<CodePair>& list) {
    std::vector<int32_t> v;
    v.reserve(list.size() * 2);
    for (const CodePair& c : list) {
        v.push_back(static_cast<int32_t>(c.code));
        v.push_back(static_cast<int32_t>(c.position));
    }
    return v;
}

std::vector<CodePair> Slice(const std::vector<CodePair>& list, uint32_t from, uint32_t frames) {
    std::vector<CodePair> out;
    for (const CodePair& c : list)
        if (c.position >= from && c.position < from + frames) out.push_back({c.code, c.position - from});
    return out;
}

std::string TrackPath(int64_t i) { return "/synthetic/" + std::to_string(i) + ".ogg"; }

int Fail(adec_store* s, const char* what, int rc) {
    std::fprintf(stderr, "scale: %s failed (%d): %s\n", what, rc, s ? adec_store_errmsg(s) : "");
    return 1;
}

int AddRange(const Catalogue& c, const Options& o, adec_store* s, int64_t from, int64_t to, int64_t step) {
    Track t;
    int inBatch = 0;
    for (int64_t i = from; i < to; i += step) {
        if (inBatch == 0 && adec_store_begin(s) != 0) return Fail(s, "begin", -1);
        MakeTrack(c, o, i, t);
        std::vector<int32_t> env = Items(t[0]), feat = Items(t[1]);
        TCodeList e{static_cast<int32_t>(env.size()), env.data()}, f{static_cast<int32_t>(feat.size()), feat.data()};
        const std::string path = TrackPath(i);
        TMetaData meta{};
        std::snprintf(meta.FormatName, sizeof meta.FormatName, "Ogg");
        meta.Bitrate = 160;
        meta.Duration = 240;
        adec_store_track_in in{nullptr, path.data(), path.size(), 4800000, 1700000000000000000ll + i,
                               static_cast<int32_t>(kTrackFrames * 100), &meta};
        int outcome = 0;
        if (int rc = adec_store_add_codes(s, &in, &e, &f, &outcome); rc != 0) return Fail(s, "add", rc);
        if (++inBatch == o.batch) {
            if (int rc = adec_store_commit(s); rc != 0) return Fail(s, "commit", rc);
            inBatch = 0;
        }
    }
    if (inBatch > 0)
        if (int rc = adec_store_commit(s); rc != 0) return Fail(s, "commit", rc);
    return 0;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int64_t CatalogueTracks(adec_store* s) {
    adec_store_stats st{};
    return adec_store_get_stats(s, &st) == 0 ? st.tracks : -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--tracks") o.tracks = std::atoll(next().c_str());
        else if (a == "--batch") o.batch = std::atoi(next().c_str());
        else if (a == "--queries") o.queries = std::atoi(next().c_str());
        else if (a == "--false") o.falseQueries = std::atoi(next().c_str());
        else if (a == "--adders") o.adders = std::atoi(next().c_str());
        else if (a == "--seed") o.seed = std::strtoull(next().c_str(), nullptr, 10);
        else if (a == "--skip-add") o.skipAdd = true;
        else pos.push_back(a);
    }
    if (pos.size() != 2 || o.batch < 1) {
        std::fprintf(stderr, "usage: %s POOL DB [--tracks N] [--batch B] [--queries Q] [--false Q] [--adders K] [--skip-add]\n",
                     argv[0]);
        return 2;
    }
    o.pool = pos[0];
    o.db = pos[1];

    std::vector<PoolPiece> pool;
    if (!adec_bench::ReadPool(o.pool, pool) || pool.empty()) {
        std::fprintf(stderr, "scale: cannot read the pool %s\n", o.pool.c_str());
        return 1;
    }
    Catalogue c;
    c.common.assign(1u << 21, 0);
    {
        std::vector<uint32_t> pieceCount(1u << 21, 0);
        size_t catalogue = 0;
        for (PoolPiece& p : pool) {
            for (auto& list : p.lists)
                std::sort(list.begin(), list.end(), [](const CodePair& a, const CodePair& b) { return a.position < b.position; });
            if (p.role != 0) {
                c.heldOut.push_back(&p);
                continue;
            }
            c.pieces.push_back(&p);
            ++catalogue;
            std::vector<uint32_t> keys;
            for (int l = 0; l < 2; ++l)
                for (const CodePair& cp : p.lists[l]) keys.push_back((static_cast<uint32_t>(l) << 20) | (cp.code & 0xFFFFF));
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            for (uint32_t k : keys) ++pieceCount[k];
        }
        size_t commonKeys = 0;
        for (size_t k = 0; k < pieceCount.size(); ++k)
            if (pieceCount[k] * 20 > catalogue && pieceCount[k] > 1) c.common[k] = 1, ++commonKeys;
        std::printf("pool: %zu catalogue pieces, %zu held out, %zu over-common keys kept unmasked\n", c.pieces.size(),
                    c.heldOut.size(), commonKeys);
    }
    if (c.pieces.empty() || c.heldOut.empty()) {
        std::fprintf(stderr, "scale: the pool needs catalogue and held-out pieces\n");
        return 1;
    }

    adec_store* s = nullptr;
    char err[512] = "";
    if (int rc = adec_store_open(o.db.c_str(), ADEC_STORE_OPEN_CREATE, &s, err, sizeof err); rc != 0) {
        std::fprintf(stderr, "scale: open: %s\n", err);
        return 1;
    }
    if (!o.skipAdd) {
        const auto t0 = Clock::now();
        if (AddRange(c, o, s, 0, o.tracks, 1) != 0) return 1;
        const double secs = Seconds(t0, Clock::now());
        std::printf("add: %lld tracks in %.1f s: %.0f tracks/s (batches of %d, generation included)\n",
                    static_cast<long long>(o.tracks), secs, o.tracks / secs, o.batch);
    }
    adec_store_stats st{};
    if (int rc = adec_store_get_stats(s, &st); rc != 0) return Fail(s, "stats", rc);
    const double hours = st.duration_ms / 3.6e6;
    std::printf("size: %lld tracks, %.0f h, %lld codes, %.1f MB: %.3f MB per hour of audio\n",
                static_cast<long long>(st.tracks), hours, static_cast<long long>(st.codes), st.bytes / 1e6,
                hours > 0 ? st.bytes / 1e6 / hours : 0.0);

    // True queries: 30 s slices of stored tracks, at random points.
    std::mt19937_64 rng(o.seed + 77);
    struct Query {
        std::vector<int32_t> env, feat;
        int64_t track;
        int32_t offsetMs;
    };
    std::vector<Query> queries;
    Track t;
    for (int q = 0; q < o.queries; ++q) {
        const int64_t i = static_cast<int64_t>(rng() % static_cast<uint64_t>(st.tracks > 0 ? std::min<int64_t>(st.tracks, o.tracks) : 1));
        MakeTrack(c, o, i, t);
        const uint32_t from = static_cast<uint32_t>(rng() % (kTrackFrames - kQueryFrames));
        queries.push_back({Items(Slice(t[0], from, kQueryFrames)), Items(Slice(t[1], from, kQueryFrames)), i,
                           static_cast<int32_t>(from * 100)});
    }
    auto run = [&](const Query& q, adec_store_matches** m) {
        TCodeList e{static_cast<int32_t>(q.env.size()), const_cast<int32_t*>(q.env.data())};
        TCodeList f{static_cast<int32_t>(q.feat.size()), const_cast<int32_t*>(q.feat.data())};
        return adec_store_query_codes(s, &e, &f, m);
    };
    // Warm the cache with one pass, then time the second.
    for (const Query& q : queries) {
        adec_store_matches* m = nullptr;
        if (run(q, &m) == 0) adec_store_free_matches(m);
    }
    std::vector<double> ms;
    int right = 0, noMatch = 0;
    for (const Query& q : queries) {
        adec_store_matches* m = nullptr;
        const auto a = Clock::now();
        int rc = run(q, &m);
        ms.push_back(Seconds(a, Clock::now()) * 1000);
        if (rc != 0) return Fail(s, "query", rc);
        if (m->count == 0) ++noMatch;
        else if (std::string(m->items[0].track.path, m->items[0].track.path_len) == TrackPath(q.track) &&
                 std::abs(m->items[0].offset_ms - q.offsetMs) <= 200)
            ++right;
        adec_store_free_matches(m);
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        std::printf("query: %zu slices of 30 s: p50 %.2f ms, p95 %.2f ms, max %.2f ms; top-1 right %d, no match %d\n",
                    ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), right, noMatch);

    // False matches: slices of held-out pieces, every frame step a new query.
    int falseMatches = 0, falseRun = 0;
    const auto f0 = Clock::now();
    for (int q = 0; q < o.falseQueries; ++q) {
        const PoolPiece& p = *c.heldOut[rng() % c.heldOut.size()];
        if (p.frames <= kQueryFrames + 1) continue;
        const uint32_t from = static_cast<uint32_t>(rng() % (p.frames - kQueryFrames));
        Query fq{Items(Slice(p.lists[0], from, kQueryFrames)), Items(Slice(p.lists[1], from, kQueryFrames)), -1, 0};
        adec_store_matches* m = nullptr;
        int rc = run(fq, &m);
        if (rc == ADEC_STORE_NO_CODES) continue;
        if (rc != 0) return Fail(s, "query", rc);
        ++falseRun;
        if (m->count > 0) ++falseMatches;
        adec_store_free_matches(m);
    }
    std::printf("false matches: %d of %d held-out queries (%.1f s)\n", falseMatches, falseRun, Seconds(f0, Clock::now()));
    adec_store_close(s);

    // The memory of a process that only opens the store and queries.
    if (pid_t pid = ::fork(); pid == 0) {
        adec_store* r = nullptr;
        if (adec_store_open(o.db.c_str(), ADEC_STORE_OPEN_READ_ONLY, &r, nullptr, 0) != 0) ::_exit(1);
        for (size_t q = 0; q < std::min<size_t>(queries.size(), 300); ++q) {
            TCodeList e{static_cast<int32_t>(queries[q].env.size()), queries[q].env.data()};
            TCodeList f{static_cast<int32_t>(queries[q].feat.size()), queries[q].feat.data()};
            adec_store_matches* m = nullptr;
            if (adec_store_query_codes(r, &e, &f, &m) == 0) adec_store_free_matches(m);
        }
        adec_store_close(r);
        ::_exit(0);
    } else if (pid > 0) {
        int status = 0;
        struct rusage ru{};
        ::wait4(pid, &status, 0, &ru);
        std::printf("query memory: peak RSS %.1f MB of a process running 300 queries (the pool's own copy excluded: "
                    "forked after it was read, pages shared)\n",
                    ru.ru_maxrss / 1024.0);
    }

    // Several processes adding at once: each its share of a fresh range of tracks.
    if (o.adders > 0) {
        adec_store* a = nullptr;
        adec_store_open(o.db.c_str(), 0, &a, err, sizeof err);
        const int64_t before = a ? CatalogueTracks(a) : -1;
        adec_store_close(a);
        const int64_t extra = 2000;
        const int64_t base = o.tracks + 10000000;
        Options share = o;
        share.batch = 50;
        const auto t0 = Clock::now();
        std::vector<pid_t> kids;
        for (int k = 0; k < o.adders; ++k) {
            pid_t pid = ::fork();
            if (pid == 0) {
                adec_store* w = nullptr;
                if (adec_store_open(o.db.c_str(), 0, &w, nullptr, 0) != 0) ::_exit(1);
                int rc = AddRange(c, share, w, base + k, base + extra, o.adders);
                adec_store_close(w);
                ::_exit(rc);
            }
            kids.push_back(pid);
        }
        int failed = 0;
        for (pid_t pid : kids) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        }
        const double secs = Seconds(t0, Clock::now());
        a = nullptr;
        adec_store_open(o.db.c_str(), 0, &a, err, sizeof err);
        const int64_t after = a ? CatalogueTracks(a) : -1;
        adec_store_close(a);
        std::printf("adders: %d processes added %lld tracks in %.1f s (%.0f tracks/s); %d failed; tracks %lld -> %lld "
                    "(%lld lost or doubled)\n",
                    o.adders, static_cast<long long>(extra), secs, extra / secs, failed, static_cast<long long>(before),
                    static_cast<long long>(after), static_cast<long long>(std::llabs(after - before - extra)));
    }
    return 0;
}
