// The throw-away server the PostgreSQL tests run on: reachable through its Unix socket only,
// in a folder no other user can enter, and a fresh database per test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/pg_test_db.h"

namespace {

std::string UrlHost(const std::string& url) {
    size_t at = url.find("host=");
    if (at == std::string::npos) return "";
    size_t end = url.find('&', at);
    return url.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

TEST(PgServer, ListensOnAPrivateUnixSocketOnly) {
    adec_test::PgTestDb db;
    EXPECT_EQ(db.Query("SHOW listen_addresses"), "");
    EXPECT_EQ(db.Query("SELECT current_database()"), db.name());
    struct stat st{};
    std::string host = UrlHost(db.url());
    ASSERT_EQ(::stat(host.c_str(), &st), 0) << host;
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
