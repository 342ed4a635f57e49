// The decoder module on its own, loaded with dlopen as libadec.so loads it.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "../mp3/mp3_fixtures.h"

namespace {

using adec_test::ReadFile;
using adec_test::TempDir;
using namespace mp3_test;

// Drives the decoder module through three entry points resolved at run time and compares its PCM
// with what mpg123 produces for the same file. Each test initialises a caller-owned state block,
// pushes encoded bytes through Feed, which drains the output after every piece, and then lets the
// module exit the block. All decoding state is expected to live in that block, so the tests vary
// piece size, reuse a block and interleave two of them. A decode call answers 0 for PCM delivered,
// 1 for more input needed and -1 for an error.
constexpr int kStateBytes = 40000;
constexpr int kOutBytes = 8192;

class Module {
public:
    Module() {
        handle_ = dlopen(adec_test::BuildPath("libmpglib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        // On a failed load the three pointers stay null, so Ready() reports false; a missing
        // symbol has the same effect because dlsym returns null.
        if (handle_ == nullptr) return;
        init = reinterpret_cast<int (*)(void*)>(dlsym(handle_, "_InitMP3"));
        exit = reinterpret_cast<void (*)(void*)>(dlsym(handle_, "_ExitMP3"));
        decode = reinterpret_cast<int (*)(void*, const char*, int, char*, int, int*)>(dlsym(handle_, "_decodeMP3"));
    }
    ~Module() {
        // The function pointers dangle after this, so no call may outlive the Module.
        if (handle_ != nullptr) dlclose(handle_);
    }
    bool Ready() const { return init && exit && decode; }

    int (*init)(void*) = nullptr;
    void (*exit)(void*) = nullptr;
    int (*decode)(void*, const char*, int, char*, int, int*) = nullptr;

private:
    void* handle_ = nullptr;
};

// A caller's state block, zero-filled as a fresh stream's is.
struct Block {
    alignas(16) unsigned char bytes[kStateBytes] = {};
};

// Feeds `input` in pieces of `piece` bytes, taking out all PCM after each, as the binding does.
std::vector<int16_t> Feed(const Module& m, Block& state, const std::vector<uint8_t>& input, size_t piece) {
    std::vector<uint8_t> pcm;
    char out[kOutBytes];
    for (size_t at = 0; at < input.size(); at += piece) {
        const int n = static_cast<int>(std::min(piece, input.size() - at));
        // A value no decode call should report: if the call leaves it untouched, the checks below
        // fail, whether it returned 0 or not.
        int done = -7;
        int rc = m.decode(state.bytes, reinterpret_cast<const char*>(input.data() + at), n, out, kOutBytes, &done);
        while (rc == 0) {
            EXPECT_GT(done, 0);
            EXPECT_LE(done, kOutBytes);
            pcm.insert(pcm.end(), out, out + done);
            // The piece was handed over in the first call; null with length 0 asks only for PCM
            // still pending. Passing the piece again would feed its bytes twice.
            rc = m.decode(state.bytes, nullptr, 0, out, kOutBytes, &done);
        }
        EXPECT_EQ(done, 0);
        // After an error the block is initialised again, so the next piece starts from a clean
        // state; PCM gathered so far is kept.
        if (rc == -1) m.init(state.bytes);
    }
    return Samples(pcm.data(), pcm.size());
}

class MpglibTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no null entry point is called.
    void SetUp() override { ASSERT_TRUE(module.Ready()) << dlerror(); }
    std::string Make(const std::string& name, int rate, int channels, const std::string& lame) {
        Synth(dir.File(name + ".wav"), 3, rate, channels);
        Lame(dir.File(name + ".wav"), dir.File(name + ".mp3"), lame);
        return dir.File(name + ".mp3");
    }
    Module module;
    TempDir dir;
};

// Every frame's PCM at the stream's own rate and channel count, however the input is cut.
TEST_F(MpglibTest, DecodesLikeMpg123) {
    struct Case {
        const char* name;
        int rate, channels;
        const char* lame;
    };
    const Case cases[] = {{"stereo", 44100, 2, "-b 128"},
                          {"vbr", 48000, 2, "-V 2"},
                          {"mono_mpeg2", 22050, 1, "-b 32 -m m"},
                          {"mpeg25", 8000, 1, "-b 8 -m m"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = Make(c.name, c.rate, c.channels, c.lame);
        const std::vector<uint8_t> input = ReadFile(mp3);
        const std::vector<int16_t> oracle = Mpg123Pcm(mp3);
        // Rules out a match between two empty or truncated results: stereo at 44100 must give more
        // than 2 * 44100 * 2 = 176400 samples, counted over both channels.
        ASSERT_GT(oracle.size(), static_cast<size_t>(2 * c.rate * c.channels));
        // From one byte per call, which splits every header, to the whole file in one call.
        for (size_t piece : {size_t{1}, size_t{777}, size_t{16384}, input.size()}) {
            Block state;
            module.init(state.bytes);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both sample vectors.
            EXPECT_TRUE(Feed(module, state, input, piece) == oracle) << "pieces of " << piece;
            module.exit(state.bytes);
        }
    }
}

TEST_F(MpglibTest, LayerTwo) {
    const std::string wav = dir.File("l2.wav"), mp2 = dir.File("l2.mp2");
    Synth(wav, 2, 44100, 2);
    ASSERT_EQ(adec_test::Run("ffmpeg -v error -y -i " + adec_test::Quote(wav) + " -c:a mp2 -b:a 192k " +
                             adec_test::Quote(mp2)),
              0);
    Block state;
    module.init(state.bytes);
    EXPECT_TRUE(Feed(module, state, ReadFile(mp2), 4096) == Mpg123Pcm(mp2));
    module.exit(state.bytes);
}

// InitMP3 on a used block starts afresh; blocks are independent; ExitMP3 is safe to repeat.
TEST_F(MpglibTest, ResetAndSeparateBlocks) {
    const std::vector<uint8_t> a = ReadFile(Make("a", 44100, 2, "-b 128"));
    const std::vector<uint8_t> b = ReadFile(Make("b", 22050, 1, "-b 32 -m m"));
    const std::vector<int16_t> oracleA = Mpg123Pcm(dir.File("a.mp3")), oracleB = Mpg123Pcm(dir.File("b.mp3"));

    Block state;
    module.init(state.bytes);
    // Stops part way through the stream with its PCM discarded, leaving the block used when init
    // is called again without an exit.
    Feed(module, state, std::vector<uint8_t>(a.begin(), a.begin() + static_cast<long>(a.size() / 2) + 77), 1000);
    module.init(state.bytes);
    EXPECT_TRUE(Feed(module, state, a, 1000) == oracleA) << "nothing left over from before the reset";

    Block other;
    module.init(other.bytes);
    module.init(state.bytes);
    std::vector<int16_t> gotA, gotB;
    for (size_t at = 0; at < std::max(a.size(), b.size()); at += 500) {
        auto slice = [&](const std::vector<uint8_t>& v) {
            // Both ends are clamped, so the shorter stream runs out quietly: with 1200 bytes, at =
            // 1000 yields the last 200 and at = 1500 an empty slice, for which Feed makes no
            // decode call.
            const size_t from = std::min(at, v.size()), to = std::min(at + 500, v.size());
            return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
        };
        const std::vector<int16_t> pa = Feed(module, state, slice(a), 500);
        const std::vector<int16_t> pb = Feed(module, other, slice(b), 500);
        gotA.insert(gotA.end(), pa.begin(), pa.end());
        gotB.insert(gotB.end(), pb.begin(), pb.end());
    }
    EXPECT_TRUE(gotA == oracleA);
    EXPECT_TRUE(gotB == oracleB);
    module.exit(state.bytes);
    module.exit(state.bytes);
    module.exit(other.bytes);
}

TEST_F(MpglibTest, CallsWithoutAudio) {
    char out[kOutBytes];
    int done = -7;
    Block fresh;
    // A zero-filled block without init must be refused with -1, whereas an initialised one without
    // input answers 1.
    EXPECT_EQ(module.decode(fresh.bytes, nullptr, 0, out, kOutBytes, &done), -1) << "never initialised";
    EXPECT_EQ(done, 0);
    module.exit(fresh.bytes);

    Block state;
    module.init(state.bytes);
    EXPECT_EQ(module.decode(state.bytes, nullptr, 0, out, kOutBytes, &done), 1) << "needs input";
    EXPECT_EQ(done, 0);
    std::vector<uint8_t> noise(65536);
    // A fixed seed repeats the same noise on each run with the same C library.
    srand(11);
    for (auto& byte : noise) byte = static_cast<uint8_t>(rand());
    const std::vector<int16_t> pcm = Feed(module, state, noise, 3000);
    // Compares samples with bytes: 65536 bytes of noise must give fewer than 65536 samples, or
    // 131072 bytes of PCM.
    EXPECT_LT(pcm.size(), noise.size()) << "noise is no audio to speak of";
    module.exit(state.bytes);
}

}  // namespace
