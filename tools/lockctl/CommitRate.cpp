#include "tools/lockctl/CommitRate.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

#include "tools/lockctl/ProgramArguments.h"

namespace {

using Clock = std::chrono::steady_clock;

// The issue-card record table as lockgate keeps it, with its indexes, so each commit writes as much.
constexpr const char* Setup =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE T_IssueCardRecord (Id INTEGER PRIMARY KEY AUTOINCREMENT, RegisterId TEXT, CardNo TEXT,"
    " RoomNo TEXT, CardType INTEGER, LastCheckInTime TEXT, CheckInTime TEXT, CheckOutTime TEXT,"
    " IsCopy INTEGER NOT NULL DEFAULT 0, GuestName TEXT, OpratingTime TEXT);"
    "CREATE INDEX IX_IssueCardRecord_RoomNo ON T_IssueCardRecord (RoomNo);"
    "CREATE INDEX IX_IssueCardRecord_RegisterId ON T_IssueCardRecord (RegisterId);";

constexpr const char* Insert =
    "INSERT INTO T_IssueCardRecord (RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
    " CheckOutTime, IsCopy, GuestName, OpratingTime) VALUES (?1, '439041101', ?2, 1, '2026-12-15 13:30:00',"
    " '2026-12-15 14:00:00', '2026-12-17 12:00:00', 0, 'Commit Rate Guest', '2026-12-15 13:31:07')";

/// A scratch database that is removed, with SQLite's side files, however the measurement ends.
class TScratchDatabase {
public:
    explicit TScratchDatabase(std::string path) : Path_(std::move(path))
    {
        std::error_code error;
        if (std::filesystem::exists(Utf8Path(Path_), error))
            throw std::runtime_error(Path_ + " exists already; it is left alone");
        if (sqlite3_open_v2(Path_.c_str(), &Db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            Fail("cannot create");
    }
    ~TScratchDatabase()
    {
        sqlite3_close_v2(Db_);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::error_code error;
            std::filesystem::remove(Utf8Path(Path_ + suffix), error);
        }
    }
    TScratchDatabase(const TScratchDatabase&) = delete;
    TScratchDatabase& operator=(const TScratchDatabase&) = delete;

    sqlite3* Db() const { return Db_; }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error(what + " " + Path_ + ": " + (Db_ ? sqlite3_errmsg(Db_) : "out of memory"));
    }

private:
    std::string Path_;
    sqlite3* Db_ = nullptr;
};

/// Single-row INSERTs, each its own transaction, for `duration`; returns how many were committed.
long long CountCommits(const TScratchDatabase& database, Clock::duration duration)
{
    if (sqlite3_exec(database.Db(), Setup, nullptr, nullptr, nullptr) != SQLITE_OK)
        database.Fail("cannot set up");
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(database.Db(), Insert, -1, &insert, nullptr) != SQLITE_OK)
        database.Fail("cannot prepare an insert into");
    long long commits = 0;
    const Clock::time_point deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        const std::string number = std::to_string(commits + 1);
        sqlite3_bind_text(insert, 1, ("R" + number).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, ("0101" + number).c_str(), -1, SQLITE_TRANSIENT);
        const int status = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (status != SQLITE_DONE) {
            sqlite3_finalize(insert);
            database.Fail("cannot insert into");
        }
        ++commits;
    }
    sqlite3_finalize(insert);
    return commits;
}

int RunCommitRate(const TArguments& arguments)
{
    std::string dir = arguments.Required("--dir");
    if (!dir.ends_with('/'))
        dir += '/';
    const auto seconds = arguments.Number("--seconds", 5, 1, 24 * 60 * 60);
    try {
        const Clock::time_point started = Clock::now();
        long long commits = 0;
        {
            // A name of its own, so that measurements side by side never share a file.
            const TScratchDatabase database(dir + "lockctl-commit-rate-" + std::to_string(std::random_device()())
                                            + ".db");
            commits = CountCommits(database, std::chrono::seconds(seconds));
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        const auto perSecond = static_cast<long long>(commits / elapsed + 0.5);
        std::printf("%lld durable commits in %.2f s under %s (WAL, synchronous=FULL, one row each)\n", commits,
                    elapsed, dir.c_str());
        std::printf("commits_per_s=%lld\n", perSecond);
        return ExitStatus::Success;
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "lockctl: %s\n", e.what());
        return ExitStatus::Failed;
    }
}

} // namespace

TCommand CommitRateCommand()
{
    return {"commit-rate", "durable SQLite commits per second on a folder's disk",
            "Usage: lockctl commit-rate --dir DIR [--seconds S]\n"
            "\n"
            "Measures how many durable commits per second the disk under DIR sustains, one at a time\n"
            "(WAL journal, synchronous=FULL: each commit synced before the next): single-row INSERTs\n"
            "into a copy of the issue-card record table, each its own transaction, for S seconds, in a\n"
            "scratch database in DIR that is removed afterwards. lockgate syncs the commits of several\n"
            "IssueCards together, so its IssueCard rate can pass this one.\n"
            "  --dir DIR     the folder, e.g. the one that holds Client.db (required)\n"
            "  --seconds S   how long to measure (5)\n"
            "\n"
            "The last line of a measurement is\n"
            "  commits_per_s=<n>\n"
            "Exit status: 0 measured, 1 a database error (named on standard error), 64 bad usage.\n",
            {{"--dir"}, {"--seconds"}}, nullptr, RunCommitRate};
}
