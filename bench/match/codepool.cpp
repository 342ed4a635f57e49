// Makes the scale benchmark's code pool: the whole-track codes of real pieces.
//   adec_codepool OUT.pool CATALOGUE.txt HELDOUT.txt [JOBS]
// Each .txt names one audio file per line; the first file's pieces make the synthetic
// catalogue, the second's are held out of it (their slices are the false-match queries).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adec.h"
#include "pool.h"

namespace {

// Lines are kept in file order and blank ones dropped. A path that cannot be opened gives an empty
// list, just as an empty file does.
std::vector<std::string> Lines(const char* path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The list is flat: code, position, code, position. The i + 1 bound ignores an unpaired last item,
// so a Count of 5 gives two pairs.
std::vector<adec_bench::CodePair> Pairs(const TCodeList& l) {
    std::vector<adec_bench::CodePair> out;
    for (int32_t i = 0; i + 1 < l.Count; i += 2)
        out.push_back({static_cast<uint32_t>(l.Items[i]), static_cast<uint32_t>(l.Items[i + 1])});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.pool CATALOGUE.txt HELDOUT.txt [JOBS]\n", argv[0]);
        return 2;
    }
    struct Job {
        std::string path;
        uint32_t role;
    };
    std::vector<Job> jobs;
    // Role 0 or 1 is what the pool file stores for each piece; a path named in both lists becomes
    // two jobs, one per role.
    for (const std::string& p : Lines(argv[2])) jobs.push_back({p, 0});
    for (const std::string& p : Lines(argv[3])) jobs.push_back({p, 1});
    const unsigned threads = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : std::thread::hardware_concurrency();
    // Sized before the threads start and never resized while they run, so each worker can fill its
    // own element without a lock.
    std::vector<adec_bench::PoolPiece> pieces(jobs.size());
    // int rather than bool: vector<bool> packs its flags into shared words, and workers setting
    // neighbouring ones would race.
    std::vector<int> ok(jobs.size(), 0);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, threads); ++t) {
        pool.emplace_back([&] {
            // The atomic increment hands each index to one worker only; a worker stops once its
            // index reaches the job count.
            for (size_t i; (i = next++) < jobs.size();) {
                TMetaData meta{};
                std::snprintf(meta.FilePath, sizeof meta.FilePath, "%s", jobs[i].path.c_str());
                TCodeList env{}, feat{};
                TIndexParams params{45000, 3000, 100, 15000};
                int32_t frames = 0;
                if (ProcessFileCodes(&meta, &env, &feat, &params, &frames) != 0) {
                    std::fprintf(stderr, "codepool: %s: no codes\n", jobs[i].path.c_str());
                    continue;
                }
                adec_bench::PoolPiece& p = pieces[i];
                p.role = jobs[i].role;
                p.name = jobs[i].path;
                p.frames = static_cast<uint32_t>(frames);
                // Pairs copies the codes out, so the buffers may be freed only after both calls.
                p.lists[0] = Pairs(env);
                p.lists[1] = Pairs(feat);
                FreeBuffer(env.Items);
                FreeBuffer(feat.Items);
                ok[i] = 1;
            }
        });
    }
    // All workers must finish before ok and pieces are read.
    for (auto& t : pool) t.join();
    std::vector<adec_bench::PoolPiece> kept;
    // Walking by index keeps the pool in job order, whichever thread finished first.
    for (size_t i = 0; i < pieces.size(); ++i)
        if (ok[i]) kept.push_back(std::move(pieces[i]));
    if (!adec_bench::WritePool(argv[1], kept)) {
        std::fprintf(stderr, "codepool: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr, "codepool: %zu pieces\n", kept.size());
    return 0;
}
