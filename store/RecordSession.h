#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/DatabaseSetting.h"
#include "store/FileSync.h"

class TLog;
namespace soci {
class session;
}
class TRecordEngine;
class TCommitLog;
class TCommitSync;

/// Whether the record store can keep records, as a monitor is told.
enum class TRecordState {
    Open,
    /// No database is open: every record is lost until one is.
    NotOpen,
    /// The database is open but its last write (or commit) failed, and none has succeeded since.
    WriteFailed,
};

/// Runs the record store's statements on its database, whichever engine holds it: keeps the
/// session, connects again to a server that dropped it, runs a statement that changes nothing once
/// more on a new connection, holds writes in one transaction, and has the commits synced on a
/// thread of its own (TCommitSync) where the engine lets them return unsynced. A statement that
/// fails is logged, never thrown; one that changes rows, as records lost.
class TRecordSession {
public:
    /// Told, on the thread that found it, that a sync or write of the database failed or has not
    /// returned within TCommitSync::DiskLimit: what was written before may be lost.
    using TSyncFailure = std::function<void(const std::string& reason)>;
    /// Statements on the open session; throws what the database said.
    using TStatements = std::function<void(soci::session& sql)>;

    /// Failures are written to `log`; `syncData` syncs the write-ahead log; `syncFailed` is told
    /// when a sync fails (by default the failure is logged).
    TRecordSession(std::shared_ptr<TLog> log, TSyncData syncData, TSyncFailure syncFailed);
    ~TRecordSession();
    TRecordSession(const TRecordSession&) = delete;
    TRecordSession& operator=(const TRecordSession&) = delete;

    /// See TDoorlockRecordManager::OpenDatabase.
    void Open(const std::string& databaseFile, const TDatabaseSetting& setting);

    /// Runs `body` on the open session; logs `what` with the failure's message instead of letting
    /// it escape. True when the body ran to its end. `retry`: the body changes nothing, so it is
    /// run once more on a new connection when the server had dropped the old one.
    bool Run(const std::string& what, const TStatements& body, bool retry = false);
    /// Notes a write that changed `row` (as the log names it): a commit for the sync to cover, now
    /// or when the held writes commit.
    void Wrote(std::string row);
    /// Logs `line` once what was written before it is stored: at once, or when the held writes
    /// commit; never when their commit fails.
    void LogOnceStored(std::string line);

    /// Holds the following writes in one transaction until EndWrites(); a failure to begin is
    /// logged and the writes then go to the disk one by one.
    void BeginWrites();
    /// Commits what BeginWrites() held: one commit for all of it, on the session that began it. A
    /// failure, also a session lost meanwhile, is logged with the rows held and rolled back, and
    /// the lines kept for the commit are not logged.
    void EndWrites();

    /// See TDoorlockRecordManager::WhenDurable.
    void WhenDurable(std::function<void()> action, const std::function<bool()>& moreComing);

    /// The database as the log names it: the file, or the server's setting with passwords masked.
    const std::string& DatabaseFile() const { return DatabaseFile_; }
    /// How many operations have failed and been logged so far; read from any thread.
    uint64_t Failures() const { return Failures_.load(std::memory_order_relaxed); }
    /// Whether it can keep records now; read from any thread.
    TRecordState State() const { return State_.load(std::memory_order_relaxed); }

private:
    /// Runs `body` once; within held writes on an engine whose failed statement spoils the
    /// transaction, under a savepoint.
    void Attempt(const TStatements& body);
    /// Notes a commit that changed rows, for the sync to cover.
    void Committed();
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
    /// A session is there again: a store that was not open is, and a failed write stays failed
    /// until a write succeeds.
    void SessionMade();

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
    /// Lines to log once the held writes have committed.
    std::vector<std::string> PendingLines_;
    std::atomic<uint64_t> Failures_ = 0;
    std::atomic<TRecordState> State_ = TRecordState::NotOpen;
};
