// The SQLite store's mechanics at catalogue size, on synthetic codes: adec_store_scale DB TRACKS
// adds TRACKS four-minute tracks of precomputed codes (1000 per transaction) through the C
// interface, then times 300 queries of 30 s of stored tracks with 40 % of their codes changed
// (the first 20 are not counted) and prints the add rate, the size per hour of audio, query
// p50/p95, top-1 hits and the peak memory. A negative TRACKS queries an existing store only
// (run it twice for a warm cache). The codes are random with runs of repeats, so they measure
// the store, not the codes' statistics: real recordings are bench/match's.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "adec_store.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

constexpr int kPositions = 2250;  // a four-minute track

// Track i's lists: a code holds for a few positions, as real codes of neighbouring frames do.
void Codes(uint64_t i, std::vector<int32_t>& env, std::vector<int32_t>& feat) {
    std::mt19937_64 r(i);
    env.clear();
    feat.clear();
    int32_t e = static_cast<int32_t>(r() & 0xFFFFF), f = static_cast<int32_t>(r() & 0xFFFFF);
    for (int p = 0; p < kPositions; ++p) {
        if (r() % 3 == 0) e = static_cast<int32_t>(r() & 0xFFFFF);
        if (r() % 2 == 0) f = static_cast<int32_t>(r() & 0xFFFFF);
        env.insert(env.end(), {e, p});
        feat.insert(feat.end(), {f, p});
    }
}

int Add(adec_store* s, int tracks) {
    std::vector<int32_t> env, feat;
    const auto start = Clock::now();
    for (int i = 0; i < tracks; ++i) {
        if (i % 1000 == 0 && adec_store_begin(s) != ADEC_STORE_OK) return 1;
        Codes(static_cast<uint64_t>(i), env, feat);
        const std::string path = "/catalogue/" + std::to_string(i) + ".mp3";
        adec_store_track_in in{nullptr, path.data(), path.size(), 4000000, i, 240000, nullptr};
        const TCodeList e{static_cast<int32_t>(env.size()), env.data()}, f{static_cast<int32_t>(feat.size()), feat.data()};
        if (adec_store_add_codes(s, &in, &e, &f, nullptr) != ADEC_STORE_OK ||
            ((i % 1000 == 999 || i == tracks - 1) && adec_store_commit(s) != ADEC_STORE_OK)) {
            std::fprintf(stderr, "adec_store_scale: %s\n", adec_store_errmsg(s));
            return 1;
        }
    }
    std::printf("add: %.0f tracks/s\n", tracks / Seconds(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: adec_store_scale DB TRACKS (negative: query only)\n");
        return 2;
    }
    const int n = std::atoi(argv[2]);
    const int tracks = std::abs(n);
    char err[256] = {0};
    adec_store* s = nullptr;
    if (n > 0) {
        if (adec_store_open(argv[1], ADEC_STORE_OPEN_CREATE, &s, err, sizeof err) != ADEC_STORE_OK || Add(s, n) != 0) {
            std::fprintf(stderr, "adec_store_scale: %s\n", err);
            return 1;
        }
        adec_store_close(s);
    }
    if (adec_store_open(argv[1], ADEC_STORE_OPEN_READ_ONLY, &s, err, sizeof err) != ADEC_STORE_OK) {
        std::fprintf(stderr, "adec_store_scale: %s\n", err);
        return 1;
    }
    adec_store_stats st{};
    adec_store_get_stats(s, &st);
    const double hours = static_cast<double>(st.duration_ms) / 3.6e6;
    std::printf("size: %.1f MB for %.0f h of audio = %.3f MB/h\n", static_cast<double>(st.bytes) / 1e6, hours,
                static_cast<double>(st.bytes) / 1e6 / hours);
    std::mt19937 r(7);
    std::vector<double> ms;
    std::vector<int32_t> env, feat, q;
    int top = 0;
    for (int i = 0; i < 300; ++i) {
        const int t = static_cast<int>(r() % static_cast<unsigned>(tracks));
        Codes(static_cast<uint64_t>(t), env, feat);
        const int from = static_cast<int>(r() % (kPositions - 350));
        q.clear();
        for (int p = from; p < from + 150; ++p) {
            const int32_t code = r() % 10 < 4 ? static_cast<int32_t>(r() & 0xFFFFF) : env[2 * static_cast<size_t>(p)];
            q.insert(q.end(), {code, p - from});
        }
        const TCodeList e{static_cast<int32_t>(q.size()), q.data()};
        adec_store_matches* m = nullptr;
        const auto start = Clock::now();
        if (adec_store_query_codes(s, &e, nullptr, &m) != ADEC_STORE_OK) {
            std::fprintf(stderr, "adec_store_scale: %s\n", adec_store_errmsg(s));
            return 1;
        }
        if (i >= 20) ms.push_back(Seconds(start) * 1000);
        const std::string want = "/catalogue/" + std::to_string(t) + ".mp3";
        if (m->count > 0 && want == m->items[0].track.path && std::abs(m->items[0].offset_ms - from * 100) <= 200) ++top;
        adec_store_free_matches(m);
    }
    adec_store_close(s);
    std::sort(ms.begin(), ms.end());
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("query: p50 %.2f ms, p95 %.2f ms, top-1 %d/300, peak memory %ld MB\n", ms[ms.size() / 2],
                ms[ms.size() * 95 / 100], top, ru.ru_maxrss / 1024);
    return 0;
}
