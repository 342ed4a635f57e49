// The PostgreSQL backend module as the store loads it (dlopen of libadecstore_pg.so and its
// factory), on a real server: partitioning, round trips of awkward paths, removal, schema and
// provenance checks, concurrent writers in separate processes, and passwords kept out of sight.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "store/backend.h"
#include "store/postings.h"
#include "store_pg/pg_url.h"
#include "support/pg_test_db.h"
#include "support/test_support.h"

namespace {

using adec::store::Backend;
using adec::store::CodePosting;
using adec::store::OpenOptions;
using adec::store::StoreError;
using adec::store::TrackRow;

adec_store_pg_open_fn Factory() {
    static adec_store_pg_open_fn fn = [] {
        void* h = ::dlopen(adec_test::BuildPath(ADEC_STORE_PG_MODULE).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) return static_cast<adec_store_pg_open_fn>(nullptr);
        return reinterpret_cast<adec_store_pg_open_fn>(::dlsym(h, ADEC_STORE_PG_FACTORY));
    }();
    return fn;
}

OpenOptions Options(bool create = true) {
    OpenOptions o;
    o.create = create;
    o.provenance = {1, 45000, 3000, 100, 15000, adec::store::kBucketLowBits};
    return o;
}

struct Opened {
    std::unique_ptr<Backend> backend;
    int status = -1;
    std::string message;
};

Opened Open(const std::string& url, const OpenOptions& o = Options()) {
    Opened out;
    char err[512] = "";
    out.backend.reset(Factory()(url.c_str(), &o, &out.status, err, sizeof err));
    out.message = err;
    return out;
}

// A track of a few hundred postings spread over the key space, deterministic in seed.
std::vector<CodePosting> Postings(uint32_t seed, int n = 300) {
    std::vector<CodePosting> p;
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        const int list = (x >> 31) & 1;
        p.push_back({adec::store::KeyOf(list, (x >> 8) & 0xFFFFF), static_cast<uint32_t>(i * 3 + (x & 3))});
    }
    std::sort(p.begin(), p.end(), [](const CodePosting& a, const CodePosting& b) {
        return a.key != b.key ? a.key < b.key : a.position < b.position;
    });
    return p;
}

TrackRow Row(const std::string& path, const std::string& source = "") {
    TrackRow r;
    r.source = source;
    r.path = path;
    r.size = 1000 + static_cast<int64_t>(path.size());
    r.mtimeNs = 1700000000123456789;
    r.durationMs = 240000;
    r.title = "T \"quoted\" 'x'; DROP TABLE adec_tracks; --";
    r.artist = "Ärtist";
    r.formatName = "MPEG Version 1";
    r.bitrate = 128;
    r.qualityClass = 2;
    r.frames = 2400;
    r.codes = std::string("\x00\x01\xff\x7f", 4);
    return r;
}

// (track, key, position) triples as the backend hands them back for the buckets of `keys`.
std::multiset<std::tuple<int64_t, uint32_t, uint32_t>> Fetch(Backend& b, const std::vector<CodePosting>& keys) {
    std::vector<uint32_t> buckets;
    for (const CodePosting& c : keys) buckets.push_back(adec::store::BucketOf(c.key));
    std::sort(buckets.begin(), buckets.end());
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
    std::multiset<std::tuple<int64_t, uint32_t, uint32_t>> out;
    b.FetchBuckets(buckets, [&](uint32_t bucket, const uint8_t* data, size_t size) {
        EXPECT_TRUE(adec::store::DecodePostings(data, size, [&](int64_t track, uint32_t position, uint32_t low) {
            out.emplace(track, (bucket << adec::store::kBucketLowBits) | low, position);
        }));
    });
    return out;
}

std::multiset<std::tuple<int64_t, uint32_t, uint32_t>> Expected(int64_t id, const std::vector<CodePosting>& p) {
    std::multiset<std::tuple<int64_t, uint32_t, uint32_t>> out;
    for (const CodePosting& c : p) out.emplace(id, c.key, c.position);
    return out;
}

class PgBackend : public ::testing::Test {
protected:
    void SetUp() override {
        if (adec_test::PgServerUrl().empty()) GTEST_SKIP() << "no PostgreSQL server (ADEC_TEST_PG_URL)";
        ASSERT_NE(Factory(), nullptr) << ::dlerror();
        db_ = std::make_unique<adec_test::PgTestDb>();
    }
    std::unique_ptr<adec_test::PgTestDb> db_;
};

TEST_F(PgBackend, CodeTablesArePartitionedByHashOnTheBucket) {
    Opened s = Open(db_->url());
    ASSERT_TRUE(s.backend) << s.message;
    EXPECT_EQ(db_->Query("SELECT p.partstrat::text || ':' || a.attname FROM pg_partitioned_table p "
                         "JOIN pg_attribute a ON a.attrelid = p.partrelid AND a.attnum = p.partattrs[0] "
                         "WHERE p.partrelid = 'adec_postings'::regclass"),
              "h:bucket");
    EXPECT_EQ(db_->Query("SELECT count(*) FROM pg_inherits WHERE inhparent = 'adec_postings'::regclass"), "16");
    s.backend->Begin();
    for (int i = 0; i < 20; ++i) s.backend->PutTrack(Row("/m/" + std::to_string(i)), Postings(i));
    s.backend->Commit();
    // The rows spread over every partition, and the parent holds none of its own.
    EXPECT_EQ(db_->Query("SELECT count(DISTINCT tableoid) FROM adec_postings"), "16");
    EXPECT_EQ(db_->Query("SELECT count(*) FROM ONLY adec_postings"), "0");
}

TEST_F(PgBackend, TracksAndPostingsRoundTrip) {
    Opened s = Open(db_->url());
    ASSERT_TRUE(s.backend) << s.message;
    const std::vector<std::string> paths = {
        "/music/it's \"quoted\".mp3", "/music/new\nline.ogg", std::string("/music/latin1-\xe9\xff.m4a"),
        "/music/semi;colon' OR '1'='1", std::string("/music/nul-free\x01\x7f.aac")};
    std::map<int64_t, std::vector<CodePosting>> stored;
    // One bulk batch of three, then two files each in a transaction of its own.
    s.backend->Begin();
    for (int i = 0; i < 3; ++i) stored[s.backend->PutTrack(Row(paths[i], "host-a"), Postings(i))] = Postings(i);
    s.backend->Commit();
    for (int i = 3; i < 5; ++i) {
        s.backend->Begin();
        stored[s.backend->PutTrack(Row(paths[i], "host-a"), Postings(i))] = Postings(i);
        s.backend->Commit();
    }
    std::vector<CodePosting> all;
    std::multiset<std::tuple<int64_t, uint32_t, uint32_t>> want;
    for (const auto& [id, p] : stored) {
        all.insert(all.end(), p.begin(), p.end());
        auto e = Expected(id, p);
        want.insert(e.begin(), e.end());
    }
    EXPECT_EQ(Fetch(*s.backend, all), want);

    std::vector<int64_t> ids;
    for (const auto& kv : stored) ids.push_back(kv.first);
    std::vector<TrackRow> rows = s.backend->GetTracks(ids, true);
    ASSERT_EQ(rows.size(), 5u);
    std::set<std::string> got;
    for (const TrackRow& r : rows) {
        got.insert(r.path);
        const TrackRow want = Row(r.path, "host-a");
        EXPECT_EQ(r.source, "host-a");
        EXPECT_EQ(r.title, want.title);
        EXPECT_EQ(r.artist, want.artist);
        EXPECT_EQ(r.size, want.size);
        EXPECT_EQ(r.mtimeNs, want.mtimeNs);
        EXPECT_EQ(r.codes, want.codes);
        EXPECT_EQ(r.qualityClass, 2);
    }
    EXPECT_EQ(got, std::set<std::string>(paths.begin(), paths.end()));
    int64_t size = 0, mtime = 0;
    EXPECT_TRUE(s.backend->FindStamp("host-a", paths[2], size, mtime));
    EXPECT_EQ(mtime, 1700000000123456789);
    EXPECT_FALSE(s.backend->FindStamp("host-b", paths[2], size, mtime));
    int walked = 0;
    s.backend->ForEachTrack(false, [&](const TrackRow& r) { walked += r.codes.empty() ? 1 : 100; });
    EXPECT_EQ(walked, 5);
    adec::store::Stats st = s.backend->GetStats();
    EXPECT_EQ(st.tracks, 5);
    EXPECT_EQ(st.postings, 1500);
    EXPECT_GT(st.bytes, 0);
    EXPECT_EQ(st.schemaVersion, adec::store::kSchemaVersion);
}

TEST_F(PgBackend, RemovedAndReplacedTracksLeaveNoPostings) {
    Opened s = Open(db_->url());
    ASSERT_TRUE(s.backend) << s.message;
    s.backend->Begin();
    int64_t a = s.backend->PutTrack(Row("/a"), Postings(1));
    int64_t b = s.backend->PutTrack(Row("/b"), Postings(2));
    // The same path twice in one batch: the second replaces the first.
    s.backend->PutTrack(Row("/c"), Postings(3));
    int64_t c = s.backend->PutTrack(Row("/c"), Postings(4));
    s.backend->Commit();
    s.backend->Begin();
    int64_t d = s.backend->PutTrack(Row("/d"), Postings(5));
    s.backend->Commit();
    std::vector<CodePosting> all;
    for (int i = 1; i <= 5; ++i) {
        auto p = Postings(i);
        all.insert(all.end(), p.begin(), p.end());
    }
    auto keep = [&](std::initializer_list<std::pair<int64_t, int>> tracks) {
        std::multiset<std::tuple<int64_t, uint32_t, uint32_t>> out;
        for (auto [id, seed] : tracks) {
            auto e = Expected(id, Postings(seed));
            out.insert(e.begin(), e.end());
        }
        return out;
    };
    EXPECT_EQ(Fetch(*s.backend, all), keep({{a, 1}, {b, 2}, {c, 4}, {d, 5}}));
    // A track out of a bulk batch, a file of its own, one that was never there.
    s.backend->Begin();
    EXPECT_TRUE(s.backend->RemoveTrack("", "/a"));
    EXPECT_TRUE(s.backend->RemoveTrack("", "/d"));
    EXPECT_FALSE(s.backend->RemoveTrack("", "/nowhere"));
    s.backend->Commit();
    EXPECT_EQ(Fetch(*s.backend, all), keep({{b, 2}, {c, 4}}));
    EXPECT_EQ(db_->Query("SELECT count(*) FROM adec_postings WHERE batch = " + std::to_string(d)), "0");
    // Replacing /b with new codes, outside its batch; then the batch's last track goes too.
    s.backend->Begin();
    int64_t b2 = s.backend->PutTrack(Row("/b"), Postings(6));
    s.backend->Commit();
    auto p6 = Postings(6);
    all.insert(all.end(), p6.begin(), p6.end());
    EXPECT_EQ(Fetch(*s.backend, all), keep({{b2, 6}, {c, 4}}));
    s.backend->Begin();
    EXPECT_TRUE(s.backend->RemoveTrack("", "/c"));
    s.backend->Commit();
    EXPECT_EQ(Fetch(*s.backend, all), keep({{b2, 6}}));
    EXPECT_EQ(db_->Query("SELECT count(*) FROM adec_removed"), "0");
    EXPECT_EQ(db_->Query("SELECT count(DISTINCT batch) FROM adec_postings"), "1");
    // A rolled back add leaves nothing.
    s.backend->Begin();
    s.backend->PutTrack(Row("/e"), Postings(7));
    s.backend->Rollback();
    int64_t size = 0, mtime = 0;
    EXPECT_FALSE(s.backend->FindStamp("", "/e", size, mtime));
    for (const auto& t : Fetch(*s.backend, Postings(7))) EXPECT_EQ(std::get<0>(t), b2);
    EXPECT_EQ(s.backend->GetStats().tracks, 1);
}

// Adds of one file each are merged into batches of many tracks now and then; what a lookup
// finds stays exactly the live tracks' postings, removed ones left out.
TEST_F(PgBackend, SingleFileAddsAreMergedWithoutLosingPostings) {
    Opened s = Open(db_->url());
    ASSERT_TRUE(s.backend) << s.message;
    std::map<std::string, std::pair<int64_t, int>> live;  // path -> (id, seed)
    std::vector<CodePosting> all;
    // A bulk batch with a track removed from it before the merges begin.
    s.backend->Begin();
    for (int i = 0; i < 3; ++i) live["/bulk/" + std::to_string(i)] = {s.backend->PutTrack(Row("/bulk/" + std::to_string(i)), Postings(500 + i)), 500 + i};
    s.backend->Commit();
    s.backend->Begin();
    s.backend->RemoveTrack("", "/bulk/1");
    s.backend->Commit();
    live.erase("/bulk/1");
    for (int i = 0; i < 3; ++i) {
        auto p = Postings(500 + i);
        all.insert(all.end(), p.begin(), p.end());
    }
    for (int i = 0; i < 70; ++i) {
        const std::string path = "/one/" + std::to_string(i % 60);
        s.backend->Begin();
        live[path] = {s.backend->PutTrack(Row(path), Postings(i)), i};
        s.backend->Commit();
        auto p = Postings(i);
        all.insert(all.end(), p.begin(), p.end());
    }
    std::multiset<std::tuple<int64_t, uint32_t, uint32_t>> want;
    for (const auto& [path, track] : live) {
        auto e = Expected(track.first, Postings(static_cast<uint32_t>(track.second)));
        want.insert(e.begin(), e.end());
    }
    EXPECT_EQ(Fetch(*s.backend, all), want);
    const int batches = std::stoi(db_->Query("SELECT count(DISTINCT batch) FROM adec_postings"));
    EXPECT_LT(batches, 20) << "single-file batches were not merged";
    EXPECT_EQ(db_->Query("SELECT count(*) FROM adec_tracks t WHERE NOT EXISTS "
                         "(SELECT 1 FROM adec_postings p WHERE p.batch = t.batch)"),
              "0");
    EXPECT_EQ(s.backend->GetStats().tracks, static_cast<int64_t>(live.size()));
}

TEST_F(PgBackend, ForeignNewerAndOtherCodesAreRefusedUntouched) {
    // No store and no create: a clear error, and nothing created.
    Opened none = Open(db_->url(), Options(false));
    EXPECT_FALSE(none.backend);
    EXPECT_EQ(none.status, adec::store::kErrOpen);
    EXPECT_EQ(db_->Query("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'adec%'"), "0");
    {
        Opened s = Open(db_->url());
        ASSERT_TRUE(s.backend) << s.message;
    }
    OpenOptions other = Options();
    other.provenance.codeVersion = 2;
    Opened o = Open(db_->url(), other);
    EXPECT_FALSE(o.backend);
    EXPECT_EQ(o.status, adec::store::kErrVersion);
    EXPECT_NE(o.message.find("another definition"), std::string::npos) << o.message;
    other = Options();
    other.provenance.windowMs = 2000;
    EXPECT_EQ(Open(db_->url(), other).status, adec::store::kErrVersion);

    db_->Query("UPDATE adec_meta SET value = '99' WHERE key = 'schema_version'");
    Opened newer = Open(db_->url());
    EXPECT_FALSE(newer.backend);
    EXPECT_EQ(newer.status, adec::store::kErrVersion);
    EXPECT_NE(newer.message.find("newer"), std::string::npos) << newer.message;
    EXPECT_EQ(db_->Query("SELECT value FROM adec_meta WHERE key = 'schema_version'"), "99");

    db_->Query("UPDATE adec_meta SET value = 'something else' WHERE key = 'application'");
    EXPECT_EQ(Open(db_->url()).status, adec::store::kErrNotStore);

    // Someone else's tables of the same names.
    adec_test::PgTestDb foreign;
    foreign.Query("CREATE TABLE adec_tracks (x int)");
    Opened f = Open(foreign.url());
    EXPECT_EQ(f.status, adec::store::kErrNotStore) << f.message;
    EXPECT_EQ(foreign.Query("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'adec%'"), "1");
}

TEST_F(PgBackend, ReadOnlyHandlesRefuseWrites) {
    { ASSERT_TRUE(Open(db_->url()).backend); }
    OpenOptions ro = Options(false);
    ro.readOnly = true;
    Opened s = Open(db_->url(), ro);
    ASSERT_TRUE(s.backend) << s.message;
    try {
        s.backend->Begin();
        s.backend->PutTrack(Row("/x"), Postings(1));
        s.backend->Commit();
        ADD_FAILURE() << "a write went through a read-only handle";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.status(), adec::store::kErrReadOnly) << e.what();
        s.backend->Rollback();
    }
    EXPECT_EQ(s.backend->GetStats().tracks, 0);
}

// Eight processes add at once: 40 files each, half of them the same 40 paths in every process.
TEST_F(PgBackend, EightConcurrentAddersLoseAndDoubleNoTrack) {
    { ASSERT_TRUE(Open(db_->url()).backend); }
    constexpr int kProcs = 8, kFiles = 40;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            Opened s = Open(db_->url(), Options(false));
            if (!s.backend) ::_exit(100);
            for (int i = 0; i < kFiles; ++i) {
                const bool shared = i % 2 == 0;
                const std::string path = shared ? "/shared/" + std::to_string(i) : "/own/" + std::to_string(p) + "/" + std::to_string(i);
                try {
                    s.backend->Begin();
                    // A batch of two files now and then, so that batches cross the processes.
                    s.backend->PutTrack(Row(path), Postings(static_cast<uint32_t>(i)));
                    if (i % 5 == 4) s.backend->PutTrack(Row(path + "-b"), Postings(static_cast<uint32_t>(i + 1000)));
                    s.backend->Commit();
                } catch (const StoreError& e) {
                    std::fprintf(stderr, "child %d: %s\n", p, e.what());
                    s.backend->Rollback();
                    ++failures;
                }
            }
            ::_exit(failures);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "adds failed in a child";
    }
    // 20 shared paths (+4 "-b") once each, and every process's 20 own (+4 "-b").
    const int want = 24 + kProcs * 24;
    EXPECT_EQ(db_->Query("SELECT count(*) FROM adec_tracks"), std::to_string(want));
    EXPECT_EQ(db_->Query("SELECT count(*) FROM (SELECT source, path FROM adec_tracks GROUP BY 1, 2 HAVING count(*) > 1) d"), "0");
    // Exactly the live tracks' postings are found, each once.
    Opened s = Open(db_->url(), Options(false));
    ASSERT_TRUE(s.backend) << s.message;
    std::vector<CodePosting> all;
    for (int i = 0; i < kFiles; ++i) {
        auto p = Postings(static_cast<uint32_t>(i));
        all.insert(all.end(), p.begin(), p.end());
        auto q = Postings(static_cast<uint32_t>(i + 1000));
        all.insert(all.end(), q.begin(), q.end());
    }
    auto got = Fetch(*s.backend, all);
    std::set<int64_t> tracks;
    for (const auto& t : got) tracks.insert(std::get<0>(t));
    EXPECT_EQ(tracks.size(), static_cast<size_t>(want));
    EXPECT_EQ(got.size(), static_cast<size_t>(want) * 300);
    EXPECT_EQ(s.backend->GetStats().postings, want * 300);
}

// A reader's lookups while another process adds and replaces: every posting it is handed
// belongs to a track it can then read, and no track shows a partial set.
TEST_F(PgBackend, ReadsWhileAnotherProcessWrites) {
    { ASSERT_TRUE(Open(db_->url()).backend); }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Opened s = Open(db_->url(), Options(false));
        if (!s.backend) ::_exit(100);
        for (int round = 0; round < 60; ++round) {
            s.backend->Begin();
            s.backend->PutTrack(Row("/w/" + std::to_string(round % 10)), Postings(static_cast<uint32_t>(round % 10)));
            if (round % 7 == 3) s.backend->RemoveTrack("", "/w/" + std::to_string((round + 5) % 10));
            s.backend->Commit();
        }
        ::_exit(0);
    }
    Opened s = Open(db_->url(), Options(false));
    ASSERT_TRUE(s.backend) << s.message;
    std::vector<CodePosting> all;
    for (int i = 0; i < 10; ++i) {
        auto p = Postings(static_cast<uint32_t>(i));
        all.insert(all.end(), p.begin(), p.end());
    }
    int looks = 0;
    for (int status = 0; ::waitpid(pid, &status, WNOHANG) == 0 || looks == 0; ++looks) {
        auto got = Fetch(*s.backend, all);
        std::map<int64_t, size_t> per;
        for (const auto& t : got) ++per[std::get<0>(t)];
        for (const auto& [track, n] : per) EXPECT_EQ(n, 300u) << "track " << track << " seen in part";
        if (looks > 2000) break;
    }
    EXPECT_GT(looks, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

TEST_F(PgBackend, PasswordsNeverAppearInMessages) {
    const std::string secret = "Sup3r-s3cret-Pw";
    const std::string base = adec_test::PgUrlWith(db_->url(), "user", "adec_pw");
    // The wrong password for a role that needs one, in the query and in the user-info part;
    // a server that is not there.
    std::string userinfo = base;
    userinfo.replace(userinfo.find("://") + 3, 0, "adec_pw:" + secret + "@");
    const std::vector<std::string> urls = {
        adec_test::PgUrlWith(base, "password", secret),
        userinfo,
        "postgresql://someone:" + secret + "@/db?host=/nonexistent-socket-dir",
        "postgres:///db?host=/nonexistent-socket-dir&password=" + secret + "&port=1",
    };
    for (const std::string& url : urls) {
        Opened s = Open(url);
        EXPECT_FALSE(s.backend) << url;
        EXPECT_EQ(s.status, adec::store::kErrOpen);
        EXPECT_EQ(s.message.find(secret), std::string::npos) << s.message;
        EXPECT_NE(s.message.find("***"), std::string::npos) << s.message;
        EXPECT_NE(s.message.find("cannot connect"), std::string::npos) << s.message;
    }
    // libpq's own means work: a password file.
    db_->Query("GRANT CREATE ON SCHEMA public TO adec_pw");
    adec_test::TempDir tmp;
    const std::string pass = tmp.File("pgpass");
    adec_test::WriteText(pass, "*:*:*:adec_pw:pg-test-secret\n");
    ASSERT_EQ(::chmod(pass.c_str(), 0600), 0);
    ::setenv("PGPASSFILE", pass.c_str(), 1);
    Opened ok = Open(base);
    ::unsetenv("PGPASSFILE");
    EXPECT_TRUE(ok.backend) << ok.message;
}

TEST(PgUrl, PasswordsAreRedactedWhereverWritten) {
    using adec::store::pg::RedactUrl;
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://u:pw@host:5432/db", "postgresql://u:***@host:5432/db"},
        {"postgresql://u:p%40ss@host/db?sslmode=require", "postgresql://u:***@host/db?sslmode=require"},
        {"postgres://u:p@w@host/db", "postgres://u:***@host/db"},
        {"postgresql:///db?host=/run/pg&password=pw&user=u", "postgresql:///db?host=/run/pg&password=***&user=u"},
        {"postgresql:///db?%70assword=pw", "postgresql:///db?password=***"},
        {"postgresql://u@host/db", "postgresql://u@host/db"},
        {"postgresql:///db?host=/run/pg", "postgresql:///db?host=/run/pg"},
        {"not a url with pw", "postgresql://***"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(RedactUrl(url), shown) << url;
    auto secrets = adec::store::pg::UrlSecrets("postgresql://u:p%40ss@h/db?password=two");
    EXPECT_EQ(adec::store::pg::Scrub("a p@ss b p%40ss c two", secrets), "a *** b *** c ***");
}

}  // namespace
