// What only the SQLite file shows: files that are not stores are refused and never written,
// the name is never read as a URI, and the file survives a writer killed at any moment, with
// readers (processes and threads) working beside the writer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.h"
#include "support/test_support.h"

namespace {

using namespace adec_store_test;

// Runs statements over a plain SQLite connection, past the store's own interface. The CREATE flag
// lets it make foreign.db from nothing. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void Sql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // err stays null when the statements succeed, and sqlite3_free accepts null, so both outcomes
    // share this call.
    sqlite3_free(err);
    sqlite3_close(db);
}

// Makes a store with one track, slice 0, and returns its path so that calls can be nested.
std::string OneStore(const std::string& file) {
    StorePtr s = OpenStore(file);
    EXPECT_EQ(AddCodes(s.get(), "/one.ogg", Slice(0)), ADEC_STORE_OK);
    // Closes the store before the path is handed out, because callers overwrite or edit the file
    // next.
    s.reset();
    return file;
}

TEST(SqliteStore, RefusesFilesThatAreNotStoresAndNeverWritesThem) {
    adec_test::TempDir dir;
    struct Case {
        const char* name;
        int result;
        std::string file;
    };
    std::vector<Case> cases;
    // Plain bytes, and a real store with its header or its pages overwritten.
    adec_test::WriteText(dir.File("text.adecdb"), std::string(5000, 'x'));
    cases.push_back({"text", ADEC_STORE_NOT_STORE, dir.File("text.adecdb")});
    for (const char* damage : {"header", "pages"}) {
        const std::string f = OneStore(dir.File(std::string(damage) + ".adecdb"));
        auto bytes = adec_test::ReadFile(f);
        // "header" damages the file from byte 0. "pages" starts at 4096, which leaves SQLite's
        // 100-byte header at the front readable, so the refusal has to come from what follows it.
        const size_t at = std::strcmp(damage, "header") == 0 ? 0 : 4096;
        // Overwrites at most 8192 bytes and stops at the end of a shorter file. The cast keeps the
        // low 8 bits: i = 37 gives 260, stored as 4.
        for (size_t i = at; i < std::min(bytes.size(), at + 8192); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        adec_test::WriteFile(f, bytes);
        cases.push_back({damage, ADEC_STORE_NOT_STORE, f});
    }
    // Another program's database, and one with the store's tables but no description.
    Sql(dir.File("foreign.db"), "CREATE TABLE songs(x); INSERT INTO songs VALUES(1)");
    cases.push_back({"foreign", ADEC_STORE_NOT_STORE, dir.File("foreign.db")});
    {
        const std::string f = OneStore(dir.File("nometa.adecdb"));
        // The tables remain but the description rows are gone, so having the right tables is not
        // enough to pass as a store.
        Sql(f, "DELETE FROM meta");
        cases.push_back({"no description", ADEC_STORE_NOT_STORE, f});
    }
    // A store of a newer layout, and one of codes of another definition.
    {
        const std::string f = OneStore(dir.File("newer.adecdb"));
        // user_version lives in the SQLite file header. The file is still a store, so the expected
        // code is VERSION and not NOT_STORE.
        Sql(f, "PRAGMA user_version=99");
        cases.push_back({"newer schema", ADEC_STORE_VERSION, f});
        const std::string g = OneStore(dir.File("recoded.adecdb"));
        // Adds 1 to whatever is there, so the case goes on differing when the real version is
        // raised.
        Sql(g, "UPDATE meta SET value = value + 1 WHERE key = 'code_version'");
        cases.push_back({"other codes", ADEC_STORE_VERSION, g});
        const std::string h = OneStore(dir.File("params.adecdb"));
        Sql(h, "UPDATE meta SET value = 50 WHERE key = 'frame_ms'");
        cases.push_back({"other parameters", ADEC_STORE_VERSION, h});
    }
    // Eight files, each opened in three ways, make 24 opens that must all be refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = adec_test::ReadFile(c.file);
        // Creating, plain and read-only opens must give the same code; in particular, permission
        // to create must not turn a foreign file into a store.
        for (int flags : {int{ADEC_STORE_OPEN_CREATE}, 0, int{ADEC_STORE_OPEN_READ_ONLY}}) {
            adec_store* s = nullptr;
            char err[512] = {0};
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_EQ(adec_store_open(c.file.c_str(), flags, &s, err, sizeof err), c.result) << err;
            // The refusal must come promptly and not after a long wait or many retries.
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << flags << " " << err;
            EXPECT_EQ(s, nullptr);
            // More than 10 characters means a real message was written into the buffer, which
            // started empty.
            EXPECT_GT(std::strlen(err), 10u);
        }
        // Compared after all three opens, so a change made by any one of them shows.
        EXPECT_EQ(adec_test::ReadFile(c.file), before);
        // SQLite can leave a -wal file beside the database. One with no bytes is accepted; one
        // with content would mean pages were written without the main file changing.
        if (adec_test::FileExists(c.file + "-wal")) {
            EXPECT_TRUE(adec_test::ReadFile(c.file + "-wal").empty());
        }
    }
    // A missing store is created only when asked; a folder is no store.
    adec_store* s = nullptr;
    // Without the create flag the open fails, and it must not leave an empty file behind either.
    EXPECT_EQ(adec_store_open(dir.File("none.adecdb").c_str(), 0, &s, nullptr, 0), ADEC_STORE_OPEN);
    EXPECT_FALSE(adec_test::FileExists(dir.File("none.adecdb")));
    EXPECT_EQ(adec_store_open(dir.path().c_str(), ADEC_STORE_OPEN_CREATE, &s, nullptr, 0), ADEC_STORE_OPEN);
    EXPECT_EQ(adec_store_open("", ADEC_STORE_OPEN_CREATE, &s, nullptr, 0), ADEC_STORE_ARGUMENT);
    // A store opened read-only refuses writes.
    StorePtr ro = OpenStore(OneStore(dir.File("ro.adecdb")), ADEC_STORE_OPEN_READ_ONLY);
    // Both a single add and the start of a transaction are refused on a read-only handle.
    EXPECT_EQ(AddCodes(ro.get(), "/two.ogg", Slice(1)), ADEC_STORE_READ_ONLY);
    EXPECT_EQ(adec_store_begin(ro.get()), ADEC_STORE_READ_ONLY);
}

TEST(SqliteStore, ANameStartingWithFileIsAFileName) {
    adec_test::TempDir dir;
    const std::string cwd = std::filesystem::current_path().string();
    // The name must begin with "file:", which a full path cannot, so the test moves into the
    // temporary folder and uses a relative name.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        StorePtr s = OpenStore("file:music.adecdb?mode=memory");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(AddCodes(s.get(), "/a.ogg", Slice(0)), ADEC_STORE_OK);
    }
    // Read as a URI, mode=memory would give a database in memory and no file of this name would
    // appear.
    EXPECT_TRUE(adec_test::FileExists(dir.File("file:music.adecdb?mode=memory")));
    // Flags of 0 open only what exists, so finding the track again proves that it reached the
    // disk.
    StorePtr again = OpenStore("file:music.adecdb?mode=memory", 0);
    adec_store_stats st{};
    ASSERT_EQ(adec_store_get_stats(again.get(), &st), ADEC_STORE_OK);
    EXPECT_EQ(st.tracks, 1);
    again.reset();
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

// The tracks a writer adds, one transaction each, over and over: slice i % 15 under /w/i.ogg.
[[noreturn]] void Writer(const std::string& location, int first) {
    // Runs in a forked child and leaves only by _exit or a signal. A normal exit would run the
    // static destructors inherited from the parent, among them the one for the shared folder of
    // recordings. Exit codes 3 and 4 tell a failed open from a failed add.
    adec_store* s = nullptr;
    if (adec_store_open(location.c_str(), ADEC_STORE_OPEN_CREATE, &s, nullptr, 0) != ADEC_STORE_OK) _exit(3);
    // The loop has no end condition; the parent stops it with SIGKILL.
    for (int i = first;; ++i) {
        const Codes c = Slice(i % 15);
        const std::string path = "/w/" + std::to_string(i) + ".ogg";
        if (AddCodes(s, path, c) != ADEC_STORE_OK) _exit(4);
    }
}

// Every track the store holds is whole: its own codes find it with all of them agreeing,
// the index holds exactly the postings of the tracks, and SQLite finds the file sound.
void ExpectWhole(const std::string& location) {
    // The file is checked first through plain SQLite, which also lists the paths, and then through
    // the store, so the two views can be held against each other.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(location.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    // integrity_check gives a single row "ok" for a sound file, and otherwise rows that describe
    // the problems.
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    std::vector<std::string> paths;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT path FROM tracks", -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
        paths.emplace_back(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);

    StorePtr s = OpenStore(location, ADEC_STORE_OPEN_READ_ONLY);
    ASSERT_NE(s, nullptr);
    adec_store_stats stats{};
    ASSERT_EQ(adec_store_get_stats(s.get(), &stats), ADEC_STORE_OK);
    EXPECT_EQ(stats.tracks, static_cast<int64_t>(paths.size()));
    int64_t postings = 0;
    // Queries a sample spread over the list. 100 paths give a step of 8 and 13 queries; with fewer
    // than 12 paths the max keeps the step at 1, since a step of 0 would not end.
    for (size_t k = 0; k < paths.size(); k += std::max<size_t>(1, paths.size() / 12)) {
        // Skips the three characters of "/w/", and stoi stops at the dot: "/w/100004.ogg" gives
        // 100004, and 100004 % 15 selects slice 14, the one Writer stored there.
        const int i = std::stoi(paths[k].substr(3));
        const Codes c = Slice(i % 15);
        std::vector<Found> found;
        ASSERT_EQ(QueryCodes(s.get(), c, found), ADEC_STORE_OK);
        auto own = std::find_if(found.begin(), found.end(), [&](const Found& f) { return f.path == paths[k]; });
        // a slice repeated under many paths gives many equal matches; only ten are listed
        if (own != found.end()) {
            // The envelope holds (code, position) pairs, so half its size is the number of codes.
            // With 250 codes the score must reach 225.
            EXPECT_GE(own->score, static_cast<int32_t>(c.envelope.size() / 2) * 9 / 10);
        }
        ASSERT_FALSE(found.empty());
        // Checked even when the own path is not listed, because another track holding the same
        // slice scores as well.
        EXPECT_GE(found[0].score, static_cast<int32_t>(c.envelope.size() / 2) * 9 / 10);
    }
    // Unlike the sample above, this sums over every path, so postings without a track, or a track
    // lacking postings, change the total.
    for (const std::string& p : paths) postings += static_cast<int64_t>(Slice(std::stoi(p.substr(3)) % 15).envelope.size() / 2);
    EXPECT_EQ(stats.codes, postings);
}

TEST(SqliteStore, AWriterKilledAtAnyMomentLeavesEachTrackWholeOrAbsent) {
    adec_test::TempDir dir;
    const std::string location = dir.File("killed.adecdb");
    // Each forked child inherits the filled cache, so the time before the kill goes into writing
    // and not into encoding music.
    for (int i = 0; i < 15; ++i) Slice(i);  // make the recordings before forking
    // The fixed seed gives the same delays on every run.
    std::mt19937 random(12345);
    int first = 0;
    for (int round = 0; round < 6; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) Writer(location, first);
        // Waits 60 to 459 ms, so the kill can fall during the open, inside a transaction or
        // between two.
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + random() % 400));
        // SIGKILL cannot be caught, so the child gets no chance to finish or clean up.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Fails if Writer ended through its own _exit, since then the store reported an error and
        // no kill was tested.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        ExpectWhole(location);
        // The next child goes on in the same file from /w/100000.ogg, so its paths stay clear of
        // earlier ones while each open starts from what a killed writer left.
        first += 100000;
    }
}

TEST(SqliteStore, ReadersWorkBesideAWriter) {
    adec_test::TempDir dir;
    // OneStore closes its handle before the fork. An SQLite connection must not be carried into a
    // child, so writer and reader each open their own afterwards.
    const std::string location = OneStore(dir.File("shared.adecdb"));
    for (int i = 0; i < 15; ++i) Slice(i);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) Writer(location, 1000);
    // Another process queries while the writer adds.
    StorePtr reader = OpenStore(location, ADEC_STORE_OPEN_READ_ONLY);
    int queries = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        std::vector<Found> found;
        // A query must succeed even while the other process commits; a busy error would fail here.
        ASSERT_EQ(QueryCodes(reader.get(), Slice(queries % 15), found), ADEC_STORE_OK) << adec_store_errmsg(reader.get());
        ++queries;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // More than 5 queries in 1.5 s shows that the writer does not hold the reader up.
    EXPECT_GT(queries, 5);
    adec_store_stats st{};
    ASSERT_EQ(adec_store_get_stats(reader.get(), &st), ADEC_STORE_OK);
    // OneStore added one track, so a higher count means this handle sees what the other process
    // committed.
    EXPECT_GT(st.tracks, 1);
}

// One handle per thread: a writer thread and reader threads on one store at once.
TEST(StoreThreads, OneHandlePerThreadWithReadersBesideAWriter) {
    adec_test::TempDir dir;
    const std::string location = OneStore(dir.File("threads.adecdb"));
    // Copied out before the threads start, which then only read this vector.
    std::vector<Codes> slices;
    for (int i = 0; i < 15; ++i) slices.push_back(Slice(i));
    std::atomic<bool> writing{true};
    std::atomic<int> failures{0}, queries{0};
    std::thread writer([&] {
        StorePtr s = OpenStore(location);
        for (int i = 0; i < 40; ++i)
            if (AddCodes(s.get(), "/t/" + std::to_string(i), slices[static_cast<size_t>(i % 15)]) != ADEC_STORE_OK) ++failures;
        // Cleared after the last add; each reader then stops once it has done its minimum.
        writing = false;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            StorePtr s = OpenStore(location, ADEC_STORE_OPEN_READ_ONLY);
            // Reader r starts at slice r, runs while the writer is busy and makes at least three
            // queries even if the writer ends first: r = 2 covers i = 2, 3 and 4.
            for (int i = r; writing || i < r + 3; ++i) {
                std::vector<Found> found;
                if (QueryCodes(s.get(), slices[static_cast<size_t>(i % 15)], found) != ADEC_STORE_OK) ++failures;
                ++queries;
            }
        });
    }
    writer.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GT(queries, 3);
    StorePtr s = OpenStore(location, ADEC_STORE_OPEN_READ_ONLY);
    adec_store_stats st{};
    ASSERT_EQ(adec_store_get_stats(s.get(), &st), ADEC_STORE_OK);
    // The 40 tracks of the writer thread and the one from OneStore.
    EXPECT_EQ(st.tracks, 41);
}

}  // namespace
