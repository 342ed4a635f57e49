#pragma once
// The code pool of the scale benchmark: whole-track code lists of real pieces, each marked as a
// catalogue piece (its segments make the synthetic catalogue) or a held-out one (its slices are
// the false-match queries, never part of the catalogue).
//
// File layout (little-endian): "ADECPOOL1\n", then per piece: u32 role (0 catalogue, 1 held
// out), u32 name length, the name, u32 frames, u32 envelope pair count, its (code, position)
// pairs as u32, u32 feature pair count, its pairs.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace adec_bench {

struct CodePair {
    uint32_t code;
    uint32_t position;
};

struct PoolPiece {
    uint32_t role = 0;
    std::string name;
    uint32_t frames = 0;
    std::vector<CodePair> lists[2];  // 0 envelope, 1 feature
};

inline bool WritePool(const std::string& path, const std::vector<PoolPiece>& pieces) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    std::fwrite("ADECPOOL1\n", 1, 10, f);
    for (const PoolPiece& p : pieces) {
        u32(p.role);
        u32(static_cast<uint32_t>(p.name.size()));
        std::fwrite(p.name.data(), 1, p.name.size(), f);
        u32(p.frames);
        for (const auto& list : p.lists) {
            u32(static_cast<uint32_t>(list.size()));
            std::fwrite(list.data(), sizeof(CodePair), list.size(), f);
        }
    }
    return std::fclose(f) == 0;
}

inline bool ReadPool(const std::string& path, std::vector<PoolPiece>& pieces) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char magic[10];
    bool ok = std::fread(magic, 1, 10, f) == 10 && std::string(magic, 10) == "ADECPOOL1\n";
    auto u32 = [&](uint32_t& v) { return std::fread(&v, 4, 1, f) == 1; };
    while (ok) {
        PoolPiece p;
        uint32_t len = 0;
        if (!u32(p.role)) break;
        ok = u32(len) && len < 4096;
        if (!ok) break;
        p.name.resize(len);
        ok = std::fread(p.name.data(), 1, len, f) == len && u32(p.frames);
        for (auto& list : p.lists) {
            uint32_t n = 0;
            ok = ok && u32(n) && n < (1u << 26);
            if (!ok) break;
            list.resize(n);
            ok = std::fread(list.data(), sizeof(CodePair), n, f) == n;
        }
        if (ok) pieces.push_back(std::move(p));
    }
    std::fclose(f);
    return ok || !pieces.empty();
}

}  // namespace adec_bench
