#pragma once
// A fresh PostgreSQL database per test, on the server that CTest starts for the tests
// (tests/support/pg-server): its URL comes from the environment variable ADEC_TEST_PG_URL.
#include <string>

namespace adec_test {

// The server's URL (a database to connect to for administration), or "" when the tests run
// without a server (then the PostgreSQL tests skip themselves).
std::string PgServerUrl();

// The URL with one query parameter replaced or added (e.g. dbname, user, password).
std::string PgUrlWith(const std::string& url, const std::string& key, const std::string& value);

// Creates a database with a name of its own and drops it (with every connection to it) at the
// end of the scope.
class PgTestDb {
public:
    PgTestDb();
    ~PgTestDb();
    PgTestDb(const PgTestDb&) = delete;
    PgTestDb& operator=(const PgTestDb&) = delete;
    const std::string& url() const { return url_; }
    const std::string& name() const { return name_; }
    // Runs SQL (no parameters) in the test database; returns the first column of every row.
    // Throws with the server's message on an error.
    std::string Query(const std::string& sql) const;

private:
    std::string name_;
    std::string url_;
};

// The URL of a new empty database that lives until the process ends (for fixtures that hand
// out store locations by value).
std::string PgFreshDatabase();

}  // namespace adec_test
