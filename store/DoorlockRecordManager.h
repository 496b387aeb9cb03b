#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "base/PlatformFile.h"
#include "settings/DatabaseSetting.h"
#include "store/FileSync.h"
#include "store/RecordSession.h"

class TLog;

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
    using TSyncFailure = TRecordSession::TSyncFailure;

    /// Failures are written to `log`, from the store's sync thread too. `syncData` is what syncs
    /// the write-ahead log. After a failed sync nothing waiting for it is ever run, and `syncFailed`
    /// is told (by default the failure is logged).
    explicit TDoorlockRecordManager(std::shared_ptr<TLog> log, TSyncData syncData = &TPlatformFile::SyncData,
                                    TSyncFailure syncFailed = {});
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
    const std::string& DatabaseFile() const { return Session_.DatabaseFile(); }
    /// How many operations have failed and been logged so far; read from any thread.
    uint64_t Failures() const { return Session_.Failures(); }
    /// Whether it can keep records now: open, not open, or its last write failed (until one
    /// succeeds); read from any thread.
    TRecordState State() const { return Session_.State(); }

private:
    friend class TRecordWrites;
    void BeginWrites() { Session_.BeginWrites(); }
    void EndWrites() { Session_.EndWrites(); }

    /// The session, its retries, the held writes and the syncs; the statements are this class's.
    TRecordSession Session_;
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
