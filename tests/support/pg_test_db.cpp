/*
 * Gives tests databases of their own on a shared PostgreSQL server through libpq. Administrative
 * statements go over a short-lived connection to the server's URL, and the new database is reached
 * by the same URL with its dbname replaced. Connections and results are held by owning pointers,
 * so they are released when an error is thrown as well.
 */
#include "support/pg_test_db.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>
#include <stdexcept>

namespace adec_test {

namespace {

struct ConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultCloser {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;
using Result = std::unique_ptr<PGresult, ResultCloser>;

Conn Connect(const std::string& url) {
    Conn c(PQconnectdb(url.c_str()));
    // A failed attempt still yields a connection object holding the message, which is copied into
    // the exception before the object is closed.
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("test database: ") + PQerrorMessage(c.get()));
    return c;
}

std::string Exec(PGconn* c, const std::string& sql) {
    Result r(PQexec(c, sql.c_str()));
    ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("test database: ") + PQerrorMessage(c));
    std::string out;
    // Rows are joined by newlines with none at the end. An SQL NULL reads as an empty string, so
    // the two can't be told apart here.
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        if (i > 0) out += '\n';
        out += PQgetvalue(r.get(), i, 0);
    }
    return out;
}

}  // namespace

std::string PgServerUrl() {
    const char* url = std::getenv("ADEC_TEST_PG_URL");
    return url != nullptr ? url : "";
}

std::string PgUrlWith(const std::string& url, const std::string& key, const std::string& value) {
    std::string base = url, query;
    if (size_t q = url.find('?'); q != std::string::npos) {
        base = url.substr(0, q);
        query = url.substr(q + 1);
    }
    std::string out;
    size_t pos = 0;
    while (pos <= query.size() && !query.empty()) {
        size_t amp = query.find('&', pos);
        std::string item = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        // Comparing up to and including the equals sign keeps a longer key that merely starts
        // alike: replacing user leaves username=x in place. With dbname=z, the query
        // user=x&dbname=y becomes user=x&dbname=z.
        if (item.compare(0, key.size() + 1, key + "=") != 0 && !item.empty()) out += (out.empty() ? "" : "&") + item;
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    out += (out.empty() ? "" : "&") + key + "=" + value;
    return base + "?" + out;
}

PgTestDb::PgTestDb() {
    std::string server = PgServerUrl();
    if (server.empty()) throw std::runtime_error("ADEC_TEST_PG_URL is not set");
    static std::atomic<int> counter{0};
    // The process id separates test programs running at once, the counter the databases within
    // one. The name goes unquoted into SQL, so it must stay lower case to match the one in the
    // URL.
    name_ = "adec_t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    Conn admin = Connect(server);
    Exec(admin.get(), "DROP DATABASE IF EXISTS " + name_);
    Exec(admin.get(), "CREATE DATABASE " + name_);
    url_ = PgUrlWith(server, "dbname", name_);
}

PgTestDb::~PgTestDb() {
    try {
        Conn admin = Connect(PgServerUrl());
        // FORCE ends sessions still open in the database, which would otherwise make the drop
        // fail. Errors are caught because a destructor must not throw.
        Exec(admin.get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
        // The server is stopped with its folder at the end of the run in any case.
    }
}

std::string PgTestDb::Query(const std::string& sql) const {
    Conn c = Connect(url_);
    return Exec(c.get(), sql);
}

std::string PgFreshDatabase() {
    static std::mutex lock;
    // The vector is never deleted, so no destructor drops these databases at exit. The lock covers
    // both the insertion and the read of the last element.
    static auto* kept = new std::vector<std::unique_ptr<PgTestDb>>;  // dropped with the server
    std::lock_guard<std::mutex> hold(lock);
    kept->push_back(std::make_unique<PgTestDb>());
    return kept->back()->url();
}

}  // namespace adec_test
