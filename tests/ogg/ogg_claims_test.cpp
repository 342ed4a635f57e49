// A length that a file states is a claim: a small Ogg whose last page claims a huge
// sample count must not make the decoder take memory for it.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "adec.h"
#include "support/test_support.h"

namespace {

// Sets the granule position of the file's last page and fixes its checksum.
void ClaimSamples(std::vector<uint8_t>& file, int64_t granule) {
    size_t last = 0;
    for (size_t i = 0; i + 4 <= file.size(); ++i) {
        if (std::memcmp(&file[i], "OggS", 4) == 0) last = i;
    }
    ogg_page page;
    page.header = &file[last];
    page.header_len = 27 + file[last + 26];
    page.body = &file[last] + page.header_len;
    page.body_len = static_cast<long>(file.size() - last) - page.header_len;
    for (int b = 0; b < 8; ++b) file[last + 6 + b] = static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * b));
    ogg_page_checksum_set(&page);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanLimitAddressSpace = false;  // the sanitizer reserves terabytes of shadow memory
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

// Peak resident memory, in MB, of a child that decodes path to memory with at most
// 768 MB of address space; -1 when the decode failed.
long DecodePeakMb(const std::string& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (kCanLimitAddressSpace) {
            struct rlimit lim {768u << 20, 768u << 20};
            ::setrlimit(RLIMIT_AS, &lim);
        }
        CAdec dec;
        tDataBlock* block = dec.Open(path.c_str()) ? dec.DecodeToMemory() : nullptr;
        const bool ok = block != nullptr && block->Length > 0;
        FreeDataBlock(block);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss / 1024;
}

TEST(OggClaims, AHugeClaimedLengthTakesNoHugeBlock) {
    adec_test::TempDir dir;
    adec_test::SynthWav(dir.File("a.wav"), 2, 44100, 2);
    adec_test::EncodeOgg(dir.File("a.wav"), dir.File("a.ogg"), 0);
    auto file = adec_test::ReadFile(dir.File("a.ogg"));
    const std::string honest = dir.File("a.ogg");
    const std::string inflated = dir.File("inflated.ogg");
    const std::string impossible = dir.File("impossible.ogg");
    ClaimSamples(file, 400'000'000);  // 1.6 GB of stereo PCM claimed by a file of a few KB
    adec_test::WriteFile(inflated, file);
    ClaimSamples(file, int64_t{1} << 40);  // more than any block can hold
    adec_test::WriteFile(impossible, file);

    const long baseline = DecodePeakMb(honest);
    ASSERT_GT(baseline, 0);
    const long peak = DecodePeakMb(inflated);
    EXPECT_GT(peak, 0);  // what is really there still decodes
    EXPECT_LT(peak, baseline + 64) << "MB";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DecodePeakMb(impossible), -1);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
