// Adds files to a store and queries it with files, through the store's C interface, on N
// threads (one handle each):
//   adec_match_accuracy DB --add LIST.txt [--jobs N]          adds every file of LIST
//   adec_match_accuracy DB --query QUERIES.tsv [--jobs N]     queries every file of the list
// QUERIES.tsv has one query a line: kind, encoding, seconds, offset ms, expected path, query
// path (tab-separated). Each query prints the line back with: the result code, the number of
// matches, and the first match's path, offset in ms, score and agreeing codes; then the time
// the query took in ms, and the second match's score (0 when there is none) and the query's EnvelopeCodes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adec_store.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::string LastField(const std::string& line) {
    size_t tab = line.rfind('\t');
    return tab == std::string::npos ? line : line.substr(tab + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DB --add LIST.txt|--query QUERIES.tsv [--jobs N]\n", argv[0]);
        return 2;
    }
    const std::string db = argv[1], mode = argv[2], list = argv[3];
    unsigned jobs = std::thread::hardware_concurrency();
    if (argc > 5 && std::string(argv[4]) == "--jobs") jobs = static_cast<unsigned>(std::atoi(argv[5]));
    const std::vector<std::string> items = Lines(list);
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    std::mutex out;
    const bool adding = mode == "--add";
    if (adding) {
        // One writer: adds go through one handle; the coding inside is the library's.
        adec_store* s = nullptr;
        char err[512] = "";
        if (adec_store_open(db.c_str(), ADEC_STORE_OPEN_CREATE, &s, err, sizeof err) != 0) {
            std::fprintf(stderr, "accuracy: open: %s\n", err);
            return 1;
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (const std::string& f : items) {
            int outcome = 0;
            if (int rc = adec_store_add_file(s, nullptr, f.c_str(), &outcome); rc != 0) {
                std::fprintf(stderr, "accuracy: add %s: %d %s\n", f.c_str(), rc, adec_store_errmsg(s));
                ++failures;
            }
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "accuracy: added %zu files in %.1f s\n", items.size(), secs);
        adec_store_close(s);
        return failures > 0 ? 1 : 0;
    }
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, jobs); ++t) {
        threads.emplace_back([&] {
            adec_store* s = nullptr;
            char err[512] = "";
            if (adec_store_open(db.c_str(), ADEC_STORE_OPEN_READ_ONLY, &s, err, sizeof err) != 0) {
                std::fprintf(stderr, "accuracy: open: %s\n", err);
                ++failures;
                return;
            }
            for (size_t i; (i = next++) < items.size();) {
                const std::string path = LastField(items[i]);
                adec_store_matches* m = nullptr;
                const auto t0 = std::chrono::steady_clock::now();
                int rc = adec_store_query_file(s, path.c_str(), &m);
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                std::string best = "-\t0\t0\t0";
                size_t count = 0;
                int second = 0, codes = 0;
                if (rc == 0 && m != nullptr) {
                    count = m->count;
                    if (m->count > 1) second = m->items[1].score;
                    codes = m->query_envelope_codes;
                    if (m->count > 0) {
                        const adec_store_match& b = m->items[0];
                        best = std::string(b.track.path, b.track.path_len) + "\t" + std::to_string(b.offset_ms) + "\t" +
                               std::to_string(b.score) + "\t" + std::to_string(b.agreeing);
                    }
                    adec_store_free_matches(m);
                }
                std::lock_guard<std::mutex> lock(out);
                std::printf("%s\t%d\t%zu\t%s\t%.1f\t%d\t%d\n", items[i].c_str(), rc, count, best.c_str(), ms, second, codes);
            }
            adec_store_close(s);
        });
    }
    for (auto& t : threads) t.join();
    return failures > 0 ? 1 : 0;
}
