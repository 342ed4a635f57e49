// What only a PostgreSQL store shows, through the store's C interface and the program: a
// writer killed at any moment leaves every track whole or absent, queries run beside a writer
// in another process, the module is loaded only for a PostgreSQL URL, and a password in the
// URL never reaches the output.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.h"
#include "support/pg_test_db.h"
#include "support/test_support.h"

namespace {

using namespace adec_store_test;

// Adds slice i % 15 under /w/i.ogg, one transaction each, until killed.
[[noreturn]] void Writer(const std::string& location, int first) {
    adec_store* s = nullptr;
    if (adec_store_open(location.c_str(), ADEC_STORE_OPEN_CREATE, &s, nullptr, 0) != ADEC_STORE_OK) _exit(3);
    for (int i = first;; ++i) {
        if (AddCodes(s, "/w/" + std::to_string(i) + ".ogg", Slice(i % 15)) != ADEC_STORE_OK) _exit(4);
        // Now and then a track goes again, so removals (and the merges of small batches)
        // run too when the writer is killed.
        if (i % 9 == 4) {
            const std::string old = "/w/" + std::to_string(i - 3) + ".ogg";
            if (adec_store_remove(s, nullptr, old.data(), old.size(), nullptr) != ADEC_STORE_OK) _exit(5);
        }
    }
}

class PgStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (adec_test::PgServerUrl().empty()) GTEST_SKIP() << "no PostgreSQL server (ADEC_TEST_PG_URL)";
        for (int i = 0; i < 15; ++i) Slice(i);  // the recordings are made before any fork
        db_ = std::make_unique<adec_test::PgTestDb>();
        StorePtr s = OpenStore(db_->url());
        ASSERT_NE(s, nullptr);
    }
    std::unique_ptr<adec_test::PgTestDb> db_;
};

TEST_F(PgStore, AWriterKilledAtAnyMomentLeavesEachTrackWholeOrAbsent) {
    std::mt19937 random(4242);
    int first = 0;
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) Writer(db_->url(), first);
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 500));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        first += 100000;

        // The store opens and answers; each stored track is found by its own codes with all
        // of them agreeing, and the index holds exactly the stored tracks' codes.
        StorePtr s = OpenStore(db_->url(), ADEC_STORE_OPEN_READ_ONLY);
        ASSERT_NE(s, nullptr);
        const std::string paths = db_->Query("SELECT convert_from(path, 'UTF8') FROM adec_tracks ORDER BY id");
        std::vector<std::string> stored;
        for (size_t at = 0; at < paths.size();) {
            size_t nl = paths.find('\n', at);
            stored.push_back(paths.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
            at = nl == std::string::npos ? paths.size() : nl + 1;
        }
        adec_store_stats st{};
        ASSERT_EQ(adec_store_get_stats(s.get(), &st), ADEC_STORE_OK) << adec_store_errmsg(s.get());
        EXPECT_EQ(st.tracks, static_cast<int64_t>(stored.size()));
        ASSERT_GT(stored.size(), 0u) << "the writer added nothing in round " << round;
        int64_t codes = 0;
        for (const std::string& p : stored) codes += static_cast<int64_t>(Slice(std::stoi(p.substr(3)) % 15).envelope.size() / 2);
        EXPECT_EQ(st.codes, codes);
        for (size_t k = 0; k < stored.size(); k += std::max<size_t>(1, stored.size() / 8)) {
            const Codes c = Slice(std::stoi(stored[k].substr(3)) % 15);
            std::vector<Found> found;
            ASSERT_EQ(QueryCodes(s.get(), c, found), ADEC_STORE_OK) << adec_store_errmsg(s.get());
            ASSERT_FALSE(found.empty()) << stored[k];
            EXPECT_GE(found[0].score, static_cast<int32_t>(c.envelope.size() / 2) * 9 / 10);
        }
        // Every track row has index rows, and no index row belongs to no track.
        EXPECT_EQ(db_->Query("SELECT count(*) FROM adec_tracks t WHERE NOT EXISTS "
                             "(SELECT 1 FROM adec_postings p WHERE p.batch = t.batch)"),
                  "0");
        EXPECT_EQ(db_->Query("SELECT count(*) FROM (SELECT DISTINCT batch FROM adec_postings) p WHERE NOT EXISTS "
                             "(SELECT 1 FROM adec_tracks t WHERE t.batch = p.batch)"),
                  "0");
    }
}

TEST_F(PgStore, QueriesRunWhileAnotherProcessAdds) {
    {
        StorePtr s = OpenStore(db_->url());
        ASSERT_EQ(AddCodes(s.get(), "/one.ogg", Slice(0)), ADEC_STORE_OK);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) Writer(db_->url(), 1000);
    StorePtr reader = OpenStore(db_->url(), ADEC_STORE_OPEN_READ_ONLY);
    ASSERT_NE(reader, nullptr);
    int queries = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        std::vector<Found> found;
        ASSERT_EQ(QueryCodes(reader.get(), Slice(queries % 15), found), ADEC_STORE_OK) << adec_store_errmsg(reader.get());
        // The track stored before the writer began is found throughout.
        if (queries % 15 == 0) {
            ASSERT_FALSE(found.empty());
            EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const Found& f) { return f.path == "/one.ogg"; }));
        }
        ++queries;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_GT(queries, 5);
    adec_store_stats st{};
    ASSERT_EQ(adec_store_get_stats(reader.get(), &st), ADEC_STORE_OK);
    EXPECT_GT(st.tracks, 1);
}

// The password of a URL, wherever it is written, appears in no message of the interface and
// in no output of the program; libpq's own means (a password file) supply it instead.
TEST_F(PgStore, PasswordsStayOutOfMessagesAndOutput) {
    db_->Query("GRANT SELECT ON ALL TABLES IN SCHEMA public TO adec_pw");
    const std::string secret = "Wr0ng-And-Secret";
    const std::string base = adec_test::PgUrlWith(db_->url(), "user", "adec_pw");
    std::string userinfo = base;
    userinfo.replace(userinfo.find("://") + 3, 0, "adec_pw:" + secret + "@");
    const std::vector<std::string> urls = {adec_test::PgUrlWith(base, "password", secret), userinfo};
    adec_test::TempDir tmp;
    for (const std::string& url : urls) {
        adec_store* s = nullptr;
        char err[512] = "";
        EXPECT_EQ(adec_store_open(url.c_str(), ADEC_STORE_OPEN_CREATE, &s, err, sizeof err), ADEC_STORE_OPEN);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(std::string(err).find(secret), std::string::npos) << err;
        EXPECT_NE(std::string(err).find("***"), std::string::npos) << err;
        for (const char* verb : {"stats", "dups"}) {
            const std::string out = adec_test::RunCapture(adec_test::Quote(adec_test::BuildPath("adec")) + " db " + verb +
                                                          " --db " + adec_test::Quote(url) + " 2>&1");
            EXPECT_EQ(out.find(secret), std::string::npos) << out;
            EXPECT_NE(out.find("cannot"), std::string::npos) << out;
        }
    }
    const std::string pass = tmp.File("pgpass");
    adec_test::WriteText(pass, "*:*:*:adec_pw:pg-test-secret\n");
    ASSERT_EQ(adec_test::Run("chmod 600 " + adec_test::Quote(pass)), 0);
    const std::string out = adec_test::RunCapture("PGPASSFILE=" + adec_test::Quote(pass) + " " +
                                                  adec_test::Quote(adec_test::BuildPath("adec")) + " db stats --db " +
                                                  adec_test::Quote(base) + " 2>&1");
    EXPECT_NE(out.find("\"Tracks\":0"), std::string::npos) << out;
}

// A program that only reads tags or queries SQLite never loads libpq; a PostgreSQL URL loads it.
TEST_F(PgStore, LibpqIsLoadedOnlyForAPostgresqlUrl) {
    auto loaded = [](const std::string& location) {
        const std::string cmd = "LD_DEBUG=files " + adec_test::Quote(adec_test::BuildPath("adec")) + " db stats --db " +
                                adec_test::Quote(location) + " 2>&1 >/dev/null | grep -c 'file=libpq' || true";
        return std::stoi(adec_test::RunCapture(cmd));
    };
    adec_test::TempDir tmp;
    {
        StorePtr s = OpenStore(tmp.File("s.adecdb"));
        ASSERT_NE(s, nullptr);
    }
    EXPECT_EQ(loaded(tmp.File("s.adecdb")), 0);
    EXPECT_GT(loaded(db_->url()), 0);
}

}  // namespace
