#include "support/PostgresDatabase.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <libpq-fe.h>
#include <random>
#include <sstream>

namespace {

constexpr const char* Prefix = "postgresql://";

// Cuts off as many characters as Prefix has and gives libpq the rest, so `connect` must begin with
// it; a shorter string makes substr throw. The connection is returned even when it failed, and the
// caller must finish it either way.
PGconn* ConnectTo(const std::string& connect)
{
    PGconn* conn = PQconnectdb(connect.substr(std::string(Prefix).size()).c_str());
    if (PQstatus(conn) != CONNECTION_OK)
        ADD_FAILURE() << "cannot connect to the test cluster: " << PQerrorMessage(conn);
    return conn;
}

// With `rows` false the result stays empty, whatever the statement gives. A failed statement also
// gives an empty result, besides the test failure.
std::vector<PostgresDatabase::Row> Run(PGconn* conn, const std::string& sql, bool rows)
{
    std::vector<PostgresDatabase::Row> result;
    PGresult* res = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        ADD_FAILURE() << sql << ": " << PQerrorMessage(conn);
    else if (rows)
        for (int r = 0; r < PQntuples(res); ++r) {
            PostgresDatabase::Row row;
            for (int c = 0; c < PQnfields(res); ++c)
                row.push_back(PQgetisnull(res, r, c) ? "NULL" : PQgetvalue(res, r, c));
            result.push_back(std::move(row));
        }
    PQclear(res);
    return result;
}

} // namespace

std::optional<std::string> TestPostgres::Server()
{
    const char* server = std::getenv("LOCKGATE_TEST_POSTGRES");
    if (server == nullptr || *server == '\0')
        return std::nullopt;
    return std::string(server);
}

void TestPostgres::Control(const std::string& arguments)
{
    const char* ctl = std::getenv("LOCKGATE_TEST_POSTGRES_CTL");
    // An ASSERT leaves only this function; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_NE(ctl, nullptr) << "LOCKGATE_TEST_POSTGRES_CTL is not set";
    const std::string command = std::string(ctl) + " " + arguments + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

PostgresDatabase::PostgresDatabase()
{
    static const unsigned run = std::random_device()();
    static std::atomic<int> count{0};
    const std::string server = TestPostgres::Server().value_or("");
    // Names of their own: the test processes of one run share the cluster.
    Name_ = "lockgate_" + std::to_string(run) + "_" + std::to_string(count++);
    PGconn* admin = ConnectTo(server);
    Run(admin, "create database " + Name_, false);
    PQfinish(admin);
    // A later key wins: the cluster's string with this database.
    Connect_ = server + " dbname=" + Name_;
}

PostgresDatabase::~PostgresDatabase()
{
    // Our own session goes first. The drop needs the admin connection, since a session cannot drop
    // the database it is connected to.
    Disconnect();
    PGconn* admin = ConnectTo(TestPostgres::Server().value_or(""));
    // "force" ends sessions that are still open, such as those of a store the test has not closed;
    // without it they would make the drop fail.
    Run(admin, "drop database if exists " + Name_ + " with (force)", false);
    PQfinish(admin);
}

PGconn* PostgresDatabase::Connection()
{
    if (Conn_ == nullptr)
        Conn_ = ConnectTo(Connect_);
    return Conn_;
}

void PostgresDatabase::Disconnect()
{
    if (Conn_ != nullptr)
        PQfinish(Conn_);
    // Null makes Connection() connect anew at the next statement.
    Conn_ = nullptr;
}

void PostgresDatabase::Exec(const std::string& sql)
{
    Run(Connection(), sql, false);
}

std::vector<PostgresDatabase::Row> PostgresDatabase::Query(const std::string& sql)
{
    return Run(Connection(), sql, true);
}

std::string PostgresDatabase::Scalar(const std::string& sql)
{
    const auto rows = Query(sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

std::vector<pid_t> PostgresDatabase::OtherBackends()
{
    std::vector<pid_t> pids;
    // Our own session is left out, so stopping the processes found here does not block this
    // object's queries.
    for (const Row& row : Query("select pid from pg_stat_activity where datname = current_database()"
                                " and pid <> pg_backend_pid()"))
        pids.push_back(std::stoi(row[0]));
    return pids;
}

