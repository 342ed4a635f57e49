// Randomly damaged AAC and MP4 files: every operation stays in bounds and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "aac/aac_branch.h"
#include "aac_fixtures.h"
#include "support/test_support.h"
#include "util/data_block.h"

namespace {

// Overwrites, flips or cuts a few bytes of a copy, seeded so a failure can be replayed.
std::vector<uint8_t> Damage(std::vector<uint8_t> bytes, std::mt19937& rng) {
    // Positions are drawn for the original length; the remainder taken at each draw brings them
    // back into range once a cut has shortened the copy.
    std::uniform_int_distribution<size_t> at(0, bytes.size() - 1);
    // One kind is drawn per call, so the 1 to 12 edits of a copy are all of the same sort.
    const int kind = static_cast<int>(rng() % 4);
    const int edits = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
        const size_t p = at(rng) % bytes.size();
        if (kind == 0) bytes[p] = static_cast<uint8_t>(rng());
        if (kind == 1) bytes[p] ^= static_cast<uint8_t>(1u << (rng() % 8));
        if (kind == 2) std::fill_n(bytes.begin() + static_cast<long>(p), std::min<size_t>(4, bytes.size() - p), 0xFF);
        // Keeping p + 1 bytes means a cut leaves at least one byte, and later cuts can only
        // shorten the copy further.
        if (kind == 3) bytes.resize(p + 1);
    }
    return bytes;
}

TEST(AacDamage, DamagedFilesStayInBounds) {
    // One generator runs through all files and rounds, so replaying a given round needs the same
    // draws before it.
    std::mt19937 rng(20261222);
    for (const char* name : {"mono44.aac", "mono44.m4a", "surround48.m4a"}) {
        const std::vector<uint8_t> original = adec_test::ReadFile(aac_test::Fixture(name));
        const std::string ext = std::string(name).substr(std::string(name).rfind('.'));
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE(std::string(name) + " #" + std::to_string(i));
            const std::string path = aac_test::Scratch("damaged" + ext);
            adec_test::WriteFile(path, Damage(original, rng));
            aac_test::CaptureStderr([&] {
                TMetaData meta{};
                adec::aac::FillMetaData(path.c_str(), &meta);
                for (int op = 0; op < 2; ++op) {
                    tDataBlock* block = op == 0 ? adec::aac::DecodeToMemory(path.c_str())
                                                : adec::aac::DecodeToMemory_partly(path.c_str(), 1, 2);
                    // A null block is an accepted outcome for a damaged file and counts as length
                    // 0; otherwise the length must be whole 16-bit samples.
                    const int32_t length = block != nullptr ? block->Length : 0;
                    EXPECT_EQ(length % 2, 0);
                    adec::util::ReleaseDataBlock(block);
                }
            });
            std::remove(path.c_str());
        }
    }
}

}  // namespace
