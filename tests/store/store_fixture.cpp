/*
 * Builds the audio, the codes and the store handles that the store tests run on. The first call of
 * Recordings() copies three pieces of music and derives transcodes and clips from them with
 * command-line tools. CodesOf() indexes a file and caches the result by path, and Slice() cuts
 * short stretches out of those codes for AddCodes() and QueryCodes() to hand to a store. One mutex
 * guards both the cache and the numbering of new stores. Query results are copied into Found
 * values and the library's list is freed here, so tests hold plain data.
 */
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "support/test_support.h"
#ifdef ADEC_STORE_TEST_POSTGRESQL
#include "support/pg_test_db.h"
#endif

namespace adec_store_test {

namespace {

using adec_test::Quote;

// The music of the tests, made once per process and removed when the process ends.
adec_test::TempDir& Folder() {
    static adec_test::TempDir dir;
    return dir;
}

// -nostdin keeps ffmpeg from reading the test's input, and -y overwrites without asking. A failure
// is recorded and leaves only this helper, so Make() goes on to the next file.
void Ffmpeg(const std::string& args) {
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y " + args;
    ASSERT_EQ(adec_test::Run(cmd), 0) << cmd;
}

Music Make() {
    Music m;
    const auto& d = Folder();
    const std::string src = ADEC_MUSIC_DIR;
    m.a = d.File("a.ogg");
    m.b = d.File("b.ogg");
    m.c = d.File("c.ogg");
    EXPECT_EQ(adec_test::Run("cp " + Quote(src + "/introzik.ogg") + " " + Quote(m.a)), 0);
    EXPECT_EQ(adec_test::Run("cp " + Quote(src + "/frozen-mainzik-1p.ogg") + " " + Quote(m.b)), 0);
    EXPECT_EQ(adec_test::Run("cp " + Quote(src + "/frozen-mainzik-2p.ogg") + " " + Quote(m.c)), 0);
    m.aMp3 = d.File("a.mp3");
    m.aM4a = d.File("a.m4a");
    m.a8k = d.File("a8k.mp3");
    m.aClip20 = d.File("a-clip20.mp3");
    m.bClip30 = d.File("b-clip30.aac");
    m.aNoisy30 = d.File("a-noisy30.ogg");
    m.cClip20 = d.File("c-clip20.mp3");
    m.bPart60 = d.File("b-part60.ogg");
    m.aShort = d.File("a-short.ogg");
    Ffmpeg("-i " + Quote(m.a) + " -c:a libmp3lame -b:a 128k " + Quote(m.aMp3));
    Ffmpeg("-i " + Quote(m.a) + " -c:a aac -b:a 96k " + Quote(m.aM4a));
    Ffmpeg("-i " + Quote(m.a) + " -ar 8000 -ac 1 -c:a libmp3lame -b:a 16k " + Quote(m.a8k));
    // -ss stands before -i, so it seeks in the input and the clip's time 0 is 47.3 s into the
    // piece. The match test expects this as an offset of 47300 ms.
    Ffmpeg("-ss 47.3 -t 20 -i " + Quote(m.a) + " -c:a libmp3lame -b:a 128k " + Quote(m.aClip20));
    Ffmpeg("-ss 201.7 -t 30 -i " + Quote(m.b) + " -c:a aac -b:a 96k -f adts " + Quote(m.bClip30));
    Ffmpeg("-ss 60 -t 20 -i " + Quote(m.c) + " -c:a libmp3lame -b:a 128k " + Quote(m.cClip20));
    Ffmpeg("-ss 100 -t 60 -i " + Quote(m.b) + " -c:a libvorbis -q:a 3 " + Quote(m.bPart60));
    Ffmpeg("-ss 30 -t 12 -i " + Quote(m.a) + " -c:a libvorbis -q:a 3 " + Quote(m.aShort));
    // Pink noise 10 dB below the clip's power: both measured by sox, the noise scaled to fit.
    const std::string clip = d.File("noisy-clean.wav"), noise = d.File("noisy-noise.wav");
    // Decoded to stereo at 44100 Hz, the same rate, channel count and length as the noise below,
    // so the two can be mixed directly.
    Ffmpeg("-ss 120.4 -t 30 -i " + Quote(m.a) + " -ac 2 -ar 44100 " + Quote(clip));
    EXPECT_EQ(adec_test::Run("sox -R -n -r 44100 -c 2 -b 16 " + Quote(noise) + " synth 30 pinknoise vol 0.3"), 0);
    // sox writes its statistics to stderr, hence 2>&1. In the line "RMS amplitude: x" the third
    // field is the number.
    const std::string rms = "sox %s -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'";
    auto measure = [&](const std::string& f) {
        char cmd[1024];
        std::snprintf(cmd, sizeof cmd, rms.c_str(), Quote(f).c_str());
        return std::stod(adec_test::RunCapture(cmd));
    };
    // 10 dB is a factor of 10 in power and so sqrt(10), about 3.16, in amplitude. A clip at 0.2
    // and noise at 0.05 give 0.2 / 0.05 / 3.16, a gain of about 1.26.
    const double gain = measure(clip) / measure(noise) / std::sqrt(10.0);
    const std::string mixed = d.File("noisy-mixed.wav");
    // Both inputs get an explicit -v, because sox -m otherwise lowers each input by the number of
    // inputs and the computed gain would no longer hold.
    EXPECT_EQ(adec_test::Run("sox -m -v 1 " + Quote(clip) + " -v " + std::to_string(gain) + " " + Quote(noise) + " " +
                             Quote(mixed)),
              0);
    Ffmpeg("-i " + Quote(mixed) + " -c:a libvorbis -q:a 2 " + Quote(m.aNoisy30));
    return m;
}

// Taken by CodesOf() and FreshStore(). It is not recursive, so neither may call the other while
// holding it.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}

}  // namespace

// The local static runs Make() once, even when several threads ask first at the same time.
const Music& Recordings() {
    static const Music m = Make();
    return m;
}

const Codes& CodesOf(const std::string& path) {
    static std::map<std::string, Codes> cache;
    // Held through the indexing too, so a second thread asking for the same path waits and then
    // finds the entry.
    std::lock_guard lock(Lock());
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    Codes c;
    std::strncpy(c.meta.FilePath, path.c_str(), sizeof c.meta.FilePath - 1);
    TCodeList env{}, feat{};
    const TIndexParams params{45000, 3000, 100, 15000};
    EXPECT_EQ(ProcessFileCodes(&c.meta, &env, &feat, &params, &c.frames), 0) << path;
    // The lists are copied into vectors before the library's buffers are freed.
    c.envelope.assign(env.Items, env.Items + env.Count);
    c.feature.assign(feat.Items, feat.Items + feat.Count);
    FreeBuffer(env.Items);
    FreeBuffer(feat.Items);
    // A std::map does not move its elements on insertion, so references returned earlier stay
    // valid.
    return cache.emplace(path, std::move(c)).first->second;
}

// i % 3 picks the piece and i / 3 the stretch of 300 positions. Slice 7 comes from b (7 % 3 = 1)
// and starts at 600, so a code at position 650 is stored at 50.
Codes Slice(int i) {
    const Music& m = Recordings();
    const Codes& from = CodesOf(i % 3 == 0 ? m.a : i % 3 == 1 ? m.b : m.c);
    const int32_t start = (i / 3) * 300;
    Codes out;
    out.meta = from.meta;
    // 450 frames, which AddCodes() turns into a duration of 45000 ms.
    out.frames = 300 + 150;
    auto take = [&](const std::vector<int32_t>& in, std::vector<int32_t>& to) {
        // Steps over (code, position) pairs; the k + 1 test also covers an empty list.
        for (size_t k = 0; k + 1 < in.size(); k += 2)
            if (in[k + 1] >= start && in[k + 1] < start + 300) to.insert(to.end(), {in[k], in[k + 1] - start});
    };
    take(from.envelope, out.envelope);
    take(from.feature, out.feature);
    return out;
}

std::vector<std::string> Backends() {
    // Other backends register here (their harness provides FreshStore's locations). The
    // PostgreSQL build of these tests (tests/store_pg) runs them on its own server.
#ifdef ADEC_STORE_TEST_POSTGRESQL
    return {"postgresql"};
#else
    return {"sqlite"};
#endif
}

std::string FreshStore(const std::string& backend, const std::string& tag) {
    static int serial = 0;
    std::lock_guard lock(Lock());
    // The serial number keeps two stores with the same tag apart.
    if (backend == "sqlite") return Folder().File("store-" + tag + "-" + std::to_string(++serial) + ".adecdb");
#ifdef ADEC_STORE_TEST_POSTGRESQL
    if (backend == "postgresql") return adec_test::PgFreshDatabase();
#endif
    ADD_FAILURE() << "no backend " << backend;
    return {};
}

StorePtr OpenStore(const std::string& location, int flags) {
    adec_store* s = nullptr;
    char err[512] = {0};
    const int rc = adec_store_open(location.c_str(), flags, &s, err, sizeof err);
    // A failed open is recorded but does not stop the caller, which is why many tests assert that
    // the handle is not null.
    EXPECT_EQ(rc, ADEC_STORE_OK) << err;
    return StorePtr(s);
}

int AddCodes(adec_store* s, const std::string& path, const Codes& codes, const std::string& source, int* outcome) {
    // The fixed 1000 and 1 are the values that the paths test later passes to
    // adec_store_is_current.
    adec_store_track_in in{source.c_str(), path.data(), path.size(), 1000, 1, codes.frames * 100, &codes.meta};
    const TCodeList env = codes.Envelope(), feat = codes.Feature();
    return adec_store_add_codes(s, &in, &env, &feat, outcome);
}

namespace {
int Collect(int rc, adec_store_matches* m, std::vector<Found>& out) {
    // Cleared first, so a failed query leaves an empty list and not the previous one. On failure m
    // is not touched.
    out.clear();
    if (rc != ADEC_STORE_OK) return rc;
    for (size_t i = 0; i < m->count; ++i) {
        const adec_store_match& x = m->items[i];
        // The path is built with its length because it may hold any bytes.
        out.push_back({std::string(x.track.path, x.track.path_len), x.track.source, x.score, x.agreeing, x.offset_ms});
    }
    // Freed only after the strings have been copied out.
    adec_store_free_matches(m);
    return rc;
}
}  // namespace

int QueryCodes(adec_store* s, const Codes& codes, std::vector<Found>& out) {
    adec_store_matches* m = nullptr;
    const TCodeList env = codes.Envelope(), feat = codes.Feature();
    const int rc = adec_store_query_codes(s, &env, &feat, &m);
    return Collect(rc, m, out);
}

int QueryFile(adec_store* s, const std::string& path, std::vector<Found>& out) {
    adec_store_matches* m = nullptr;
    const int rc = adec_store_query_file(s, path.c_str(), &m);
    return Collect(rc, m, out);
}

}  // namespace adec_store_test
