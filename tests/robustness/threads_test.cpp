// Calls on many threads at once give what the same calls give one after another.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "adec.h"
#include "support/test_support.h"

namespace {

using adec_test::TempDir;

// Xors each byte into h and then multiplies, so the order of the bytes counts. Passing an earlier
// result as h chains several buffers into one hash. With n of 0 the loop does not run and h comes
// back unchanged.
uint64_t Hash(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// What the calls on one file give: result codes and hashes of the records and PCM.
struct Results {
    // The codes start at -1 and the hashes at 0, and a hash whose call fails keeps its 0.
    int processFile = -1, processFileA = -1;
    uint64_t processFileRecord = 0, processFilePcm = 0, metadata = 0, index = 0;
    // The defaulted comparison covers all members, so a field added later is compared without more
    // code.
    bool operator==(const Results&) const = default;
};

// Chains four arrays into one value: Band2Values seeds Band1Values, then the envelope and the
// feature items follow.
uint64_t HashIndex(const TFrameValues& v, const TCodeList& envelope, const TCodeList& feature) {
    // Both band arrays hold Count 32-bit values, so a Count of 10 hashes 40 bytes of each.
    const size_t frames = static_cast<size_t>(v.Count) * sizeof(int32_t);
    uint64_t h = Hash(v.Band1Values, frames, Hash(v.Band2Values, frames));
    h = Hash(envelope.Items, static_cast<size_t>(envelope.Count) * sizeof(int32_t), h);
    return Hash(feature.Items, static_cast<size_t>(feature.Count) * sizeof(int32_t), h);
}

void IndexCall(const std::string& path, Results& r) {
    TMetaData meta{};
    // The record starts zeroed and at most size - 1 bytes are copied, so the path stays
    // zero-terminated even when it is cut.
    std::strncpy(meta.FilePath, path.c_str(), sizeof meta.FilePath - 1);
    TFrameValues values{};
    TCodeList envelope{}, feature{};
    const TIndexParams params{45000, 3000, 100, 15000};
    r.processFileA = ProcessFileA(&meta, &values, &envelope, &feature, &params);
    // On failure the lists are neither hashed nor freed, and r.index stays 0.
    if (r.processFileA != 0) return;
    r.index = HashIndex(values, envelope, feature);
    // The hash has to be taken before this loop, which gives the four buffers back.
    for (void* p : {static_cast<void*>(values.Band1Values), static_cast<void*>(values.Band2Values),
                    static_cast<void*>(envelope.Items), static_cast<void*>(feature.Items)}) {
        FreeBuffer(p);
    }
}

Results RunCalls(const std::string& path) {
    Results r;
    TMetaData meta{};
    std::strncpy(meta.FilePath, path.c_str(), sizeof meta.FilePath - 1);
    tDataBlock block{};
    r.processFile = ProcessFile(&meta, &block);
    // Hashed whatever the result code, so what a failed call leaves in the record is compared as
    // well.
    r.processFileRecord = Hash(&meta, sizeof meta);
    if (r.processFile == 0) {
        // The samples are hashed before FreeBuffer releases them.
        r.processFilePcm = Hash(block.Data, static_cast<size_t>(block.Length));
        FreeBuffer(block.Data);
    }
    CAdec dec;
    if (dec.Open(path.c_str())) {
        TMetaData m;
        dec.FillMetaData(&m);
        r.metadata = Hash(&m, sizeof m);
    }
    IndexCall(path, r);
    return r;
}

TEST(Threads, ConcurrentCallsMatchASequentialRun) {
    TempDir dir;
    adec_test::SynthWav(dir.File("m.wav"), 1.2, 22050, 1);
    adec_test::SynthWav(dir.File("s.wav"), 1.0, 44100, 2);
    adec_test::SynthWav(dir.File("six.wav"), 0.6, 16000, 6);
    adec_test::SynthWav(dir.File("long.wav"), 20, 11025, 1);  // long enough for the indexer's codes
    adec_test::EncodeOgg(dir.File("long.wav"), dir.File("long.ogg"), 0);
    adec_test::EncodeOgg(dir.File("m.wav"), dir.File("m.ogg"), 1, "-t Mono -a Someone");
    adec_test::EncodeOgg(dir.File("s.wav"), dir.File("s.ogg"), 2);
    adec_test::EncodeOgg(dir.File("six.wav"), dir.File("six.ogg"), 1);
    // Quoted because the path is spliced into the shell commands below.
    const std::string wav = adec_test::Quote(dir.File("s.wav"));
    ASSERT_EQ(adec_test::Run("lame --quiet -b 96 --tt Title --add-id3v2 " + wav + " " + adec_test::Quote(dir.File("s.mp3"))), 0);
    ASSERT_EQ(adec_test::Run("ffmpeg -v quiet -i " + wav + " -c:a aac -b:a 48k -f adts " + adec_test::Quote(dir.File("s.aac"))), 0);
    ASSERT_EQ(adec_test::Run("ffmpeg -v quiet -i " + wav + " -c:a aac -b:a 48k " + adec_test::Quote(dir.File("s.m4a"))), 0);
    ASSERT_EQ(adec_test::Run("flac -s -T TITLE=Title -o " + adec_test::Quote(dir.File("s.flac")) + " " + wav), 0);
    ASSERT_EQ(adec_test::Run("opusenc --quiet --bitrate 48 " + wav + " " + adec_test::Quote(dir.File("s.opus"))), 0);
    auto broken = adec_test::ReadFile(dir.File("s.ogg"));
    // Keeps the first third of the bytes: the stream starts like a real Ogg file and then breaks
    // off.
    broken.resize(broken.size() / 3);
    adec_test::WriteFile(dir.File("broken.ogg"), broken);
    const std::vector<std::string> files = {dir.File("long.ogg"), dir.File("m.ogg"),   dir.File("s.ogg"),   dir.File("six.ogg"),
                                            dir.File("s.mp3"),   dir.File("s.aac"),   dir.File("s.m4a"),   dir.File("s.flac"),   dir.File("s.opus"),
                                            dir.File("broken.ogg"), dir.File("missing.ogg")};
    std::vector<Results> expected;
    // This sequential pass must end before a thread starts, since the threads read expected
    // without a lock.
    for (const auto& f : files) expected.push_back(RunCalls(f));
    // Entry 0 is long.ogg, so that file has to stay first in the list.
    EXPECT_EQ(expected[0].processFile, 0);
    EXPECT_EQ(expected[0].processFileA, 0);  // the indexer ran through to its codes

    // 8 threads, 3 rounds and 11 files make 264 concurrent RunCalls.
    constexpr int kThreads = 8, kRounds = 3;
    // Sized once and not resized afterwards; each thread appends only to its own inner vector, so
    // no lock is needed.
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < files.size(); ++k) {
                    // Each thread starts one file further on: thread 3 begins at files[3] and at k
                    // = 9 wraps round to files[1].
                    const size_t i = (k + static_cast<size_t>(t)) % files.size();  // threads meet on every file
                    if (!(RunCalls(files[i]) == expected[i])) mismatches[t].push_back(files[i]);
                }
            }
        });
    }
    // The joins must come before the mismatches are read.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(mismatches[t].empty()) << ::testing::PrintToString(mismatches[t]);
}

}  // namespace
