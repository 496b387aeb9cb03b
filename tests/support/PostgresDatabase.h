#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

struct pg_conn;

/// The private PostgreSQL cluster of the test run (scripts/test-postgres.sh), when there is one.
namespace TestPostgres {
/// The cluster's connection string (LOCKGATE_TEST_POSTGRES); none when the run has no cluster.
std::optional<std::string> Server();
/// Why PostgreSQL cases are skipped, for GTEST_SKIP.
inline constexpr const char* SkipReason =
    "LOCKGATE_TEST_POSTGRES is not set: no PostgreSQL server for this case (./test.sh starts one)";
/// Runs pg_ctl on the cluster with `arguments` ("stop -m fast", "start"); a failure fails the test.
void Control(const std::string& arguments);
} // namespace TestPostgres

/// A database of its own on the test cluster, dropped when the object goes, with a connection
/// of its own: what another desk, or a report tool, sees.
class PostgresDatabase {
public:
    /// One row, each column as text; NULL reads "NULL".
    using Row = std::vector<std::string>;

    /// Creates the database on the cluster of TestPostgres::Server(), which must be there.
    PostgresDatabase();
    ~PostgresDatabase();
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    /// The connection string of this database, as [Database] Connect takes it.
    const std::string& Connect() const { return Connect_; }

    /// Runs statements that give no rows; a failure fails the test.
    void Exec(const std::string& sql);
    /// Every row `sql` gives.
    std::vector<Row> Query(const std::string& sql);
    /// The first column of the first row; empty when there is none.
    std::string Scalar(const std::string& sql);
    /// Drops this object's own connection, so the next statement makes a new one (after a restart).
    void Disconnect();

    /// The server processes of the other sessions on this database (a store's, a desk's).
    std::vector<pid_t> OtherBackends();
    /// The cluster's postmaster, which starts the server process of every new session.
    pid_t Postmaster();

private:
    pg_conn* Connection();

    std::string Name_;
    std::string Connect_;
    pg_conn* Conn_ = nullptr;
};

/// Processes stopped (SIGSTOP) while it lives, as a server that hangs: they go on (SIGCONT) when
/// it goes, also when the test fails, and at the latest after `limit`, so that a test whose code
/// waits for the server without end still ends.
class FrozenProcesses {
public:
    FrozenProcesses(std::vector<pid_t> pids, std::chrono::seconds limit);
    ~FrozenProcesses();
    FrozenProcesses(const FrozenProcesses&) = delete;
    FrozenProcesses& operator=(const FrozenProcesses&) = delete;

private:
    const std::vector<pid_t> Pids_;
    std::mutex Lock_;
    std::condition_variable Ended_;
    bool Ending_ = false;
    std::thread Thawer_;
};
