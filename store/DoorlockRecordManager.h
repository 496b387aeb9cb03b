#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/PlatformFile.h"
#include "settings/DatabaseSetting.h"
#include "store/FileSync.h"

class TLog;
namespace soci {
class session;
}
class TRecordEngine;
class TCommitLog;
class TCommitSync;

/// The room and issued-card records: each room's last check-in time and one row per issue-card
/// attempt, in the SQLite file Client.db or on a PostgreSQL server that several desks share. No
/// operation fails its caller: each logs its own failure and returns. Used under RequestLock, one
/// operation at a time; WhenDurable() from any thread, but not while the store opens or ends.
///
/// A write is stored when it returns: every later read sees it, and it survives the process being
/// killed. In an SQLite file in write-ahead-log mode it survives a power loss only once synced: a
/// thread of the store's syncs the log for all the commits made since its last sync, while the
/// next request goes on, and WhenDurable() waits for that. The same thread folds the log into the
/// file now and then, so that it stays small. A failed write or commit is logged as records lost.
/// On a server, a write or commit whose answer was lost (the connection ended, or the server stayed
/// silent past TimeoutSeconds) is logged as failed, never as stored, although the server may still
/// have made it.
class TDoorlockRecordManager {
public:
    /// Told, on the thread that found it, that a sync or write of the database failed or has not
    /// returned within TCommitSync::DiskLimit: what was written before may be lost.
    using TSyncFailure = std::function<void(const std::string& reason)>;

    /// Failures are written to `log`, from the store's sync thread too. `syncData` is what syncs
    /// the write-ahead log. After a failed sync nothing waiting for it is ever run, and `syncFailed`
    /// is told (by default the failure is logged).
    explicit TDoorlockRecordManager(std::shared_ptr<TLog> log, TSyncData syncData = &TPlatformFile::SyncData,
                                    TSyncFailure syncFailed = {});
    ~TDoorlockRecordManager();
    TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
    TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

    /// Opens an existing database (never creates one): the file `databaseFile` when the setting
    /// names no server, else the server's. What the store held open before is made durable first,
    /// and what waited for it is run. A failure is logged with its message and leaves the
    /// store closed; every later operation then logs its own failure, and on a server first tries
    /// to connect again. A file that can be read but not switched to write-ahead logging
    /// (read-only, or locked past the busy time) stays in its own journal mode: the failed switch
    /// is logged and the store reads it. A setting that holds a password is refused. The log
    /// names a server by its setting with every password masked (ShownConnect).
    void OpenDatabase(const std::string& databaseFile, const TDatabaseSetting& setting = {});

    /// The room's stored time; 0 when the room has no row, its value is empty, NULL or unreadable, or
    /// the lookup failed.
    TDateTime GetLastCheckInTime(const std::string& roomNo);
    /// Stores the time for the room; adds the room when no row changed (not when the update failed).
    void SetLastCheckInTime(const std::string& roomNo, TDateTime lastCheckInTime);
    /// Adds a room row, or sets the time of the room's row when there is one (a row without a time,
    /// written by another program), and logs "新建房间" followed by the room number once the row
    /// is stored: at once, or within a TRecordWrites when that commits.
    void AddRoom(const std::string& roomNo, TDateTime lastCheckInTime);
    /// Adds one issued-card row; when it returns without a logged failure the row is stored (or,
    /// within a TRecordWrites, is when that ends).
    void AddIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                            const std::string& roomNo, int cardType, TDateTime lastCheckInTime,
                            TDateTime checkInTime, TDateTime checkOutTime, bool isCopy,
                            const std::string& guestName, TDateTime opratingTime);

    /// Runs `action` once every write stored before this call is durable: at once on this thread
    /// when nothing waits for a sync (nothing written, a failed commit, a server's database, a file
    /// not in write-ahead-log mode), else on the store's sync thread after the sync that covers
    /// it. Actions run one at a time, in the order of the calls, and must not throw. `moreComing`
    /// tells, when asked, whether more writes are on their way, which the sync then waits for
    /// (briefly) to cover them too. After a failed sync, `action` is never run.
    void WhenDurable(std::function<void()> action, const std::function<bool()>& moreComing = {});

    /// The database as the log names it: the file, or the server's setting with passwords masked.
    const std::string& DatabaseFile() const { return DatabaseFile_; }
    /// How many operations have failed and been logged so far; read from any thread.
    uint64_t Failures() const { return Failures_.load(std::memory_order_relaxed); }

private:
    friend class TRecordWrites;
    /// Holds the following writes in one transaction until EndWrites(); a failure to begin is
    /// logged and the writes then go to the disk one by one.
    void BeginWrites();
    /// Commits what BeginWrites() held: one commit for all of it, on the session that began it. A
    /// failure, also a session lost meanwhile, is logged with the rows held and rolled back, and
    /// the rooms added meanwhile are not logged as new.
    void EndWrites();
    /// Logs the room as new, or keeps the line until the held writes commit.
    void LogNewRoom(const std::string& roomNo);
    /// Notes a write that changed `row` (as the log names it): a commit for the sync to cover, now
    /// or when the held writes commit.
    void Wrote(std::string row);
    /// Notes a commit that changed rows, for the sync to cover.
    void Committed();

    /// Runs `body` on the open session; logs `what` with the failure's message instead of letting
    /// it escape. True when the body ran to its end. `retry`: the body changes nothing, so it is
    /// run once more on a new connection when the server had dropped the old one.
    template <typename Body>
    bool Run(const std::string& what, Body&& body, bool retry = false);
    /// Runs `body` once; within held writes on an engine whose failed statement spoils the
    /// transaction, under a savepoint.
    template <typename Body>
    void Attempt(Body& body);
    /// Starts syncing the commits of the session in `commitLog`: none when there is none.
    void StartCommitSync(std::unique_ptr<TCommitLog> commitLog);
    /// True when there is a session, after connecting again when a server's connection was lost
    /// (never while writes are held: their transaction must still be open); otherwise logs `what`
    /// with the reason, as records lost when `changesRows`.
    bool Connected(const std::string& what, bool changesRows);
    /// Why the held writes' transaction has ended without a commit, or "" while it is open.
    std::string TransactionGone() const;
    /// Logs what failed and why; the failure of an operation that changes rows as records lost.
    void LogFailure(const std::string& what, const std::string& reason, bool changesRows);
    /// Ends the store's syncing for a write the disk refused, as a failed sync does.
    void EndForDiskFailure(const std::string& line);

    const std::shared_ptr<TLog> Log_;
    const TSyncData SyncData_;
    const TSyncFailure SyncFailed_;
    std::string DatabaseFile_;
    std::unique_ptr<TRecordEngine> Engine_;
    std::unique_ptr<soci::session> Session_;
    /// Syncs the commits of a session whose commits do not sync themselves; none otherwise.
    /// Declared after the session: it ends first, with a last sync of what the session wrote.
    std::unique_ptr<TCommitSync> CommitSync_;
    /// Writes are held in a transaction on Session_, from BeginWrites() to EndWrites().
    bool Holding_ = false;
    /// The rows the held writes changed, as the log names them; any makes the commit one to sync,
    /// and a failed commit loses them.
    std::vector<std::string> HeldRows_;
    /// Rooms added under BeginWrites(), logged only once their commit succeeds.
    std::vector<std::string> PendingRooms_;
    std::atomic<uint64_t> Failures_ = 0;
};

/// The record writes made while it lives are committed together when it ends, and made durable by
/// one sync instead of one per row: a request's room time and card row cost one disk flush.
class TRecordWrites {
public:
    explicit TRecordWrites(TDoorlockRecordManager& records) : Records_(records) { Records_.BeginWrites(); }
    ~TRecordWrites() { Records_.EndWrites(); }
    TRecordWrites(const TRecordWrites&) = delete;
    TRecordWrites& operator=(const TRecordWrites&) = delete;

private:
    TDoorlockRecordManager& Records_;
};

/// Creates an empty database with both tables: the file `path`, or on the server the setting names.
/// Refuses an existing file, or tables that exist, and leaves them as they were. Throws
/// std::runtime_error saying what failed and for which database.
void CreateDatabase(const std::string& path, const TDatabaseSetting& setting = {});
