#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// Debian's SOCI was built with Boost, which makes its headers want Boost.Fusion; we use none of the
// Boost conversions, and that part of the headers is templates only.
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

#include "settings/DatabaseSetting.h"
#include "store/FileSync.h"

class TLog;

/// A database server that left an operation unanswered for the whole time it is given.
class TServerSilent : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Where a session's commits wait until a sync makes them durable. Used on the store's sync thread.
class TCommitLog {
public:
    virtual ~TCommitLog() = default;
    /// Makes every commit made before the call durable; throws std::exception saying what failed.
    virtual void Sync() = 0;
    /// Keeps the log small: folds it into the database now and then; `idle` when no commit waits
    /// for a sync. A busy or full database is left for the next time; throws std::exception when
    /// the disk failed.
    virtual void Upkeep(bool idle) = 0;
};

/// What differs between the engines of the record store: how a session is opened and a database
/// made, and what the connection tells of its own state. The statements are the same on both.
class TRecordEngine {
public:
    virtual ~TRecordEngine() = default;
    /// A session on the existing database; throws when there is none.
    virtual std::unique_ptr<soci::session> Open(TLog& log) const = 0;
    /// Makes both tables; throws std::runtime_error naming `target` when it cannot.
    virtual void Create(const std::string& target) const = 0;
    /// Lets the session's commits return before they are synced, where the engine can: the log
    /// whose sync, made with `syncData`, then makes them durable. None: each commit is durable once
    /// it returns.
    virtual std::unique_ptr<TCommitLog> DeferSyncs(soci::session&, const TSyncData&) const { return nullptr; }
    /// True when `failure` is the disk's: a write or sync the system refused (a full disk is not).
    /// What the engine wrote before may then be lost although its next sync succeeds.
    virtual bool DiskFailed(const std::exception&) const { return false; }
    /// Runs `operation`, statements on `sql`, for at most the time the engine gives a server to
    /// answer; past it the session is lost and TServerSilent is thrown.
    virtual void RunBounded(soci::session&, const std::function<void()>& operation) const { operation(); }
    /// False once the transaction has ended, also when the engine ended it itself after a failure.
    virtual bool InTransaction(soci::session& sql) const = 0;
    /// True when the connection is gone (a server that went away) and a new one is needed.
    virtual bool Lost(soci::session&) const { return false; }
    /// A server can come back: a failed open is tried again by the next operation.
    virtual bool Reconnects() const { return false; }
    /// A failed statement spoils the whole transaction: each held write gets a savepoint.
    virtual bool SpoilsTransaction() const { return false; }
};

/// The engine a setting chooses: the SQLite file `databaseFile` when it names no server. Throws
/// std::runtime_error with the reason when the setting cannot be used.
std::unique_ptr<TRecordEngine> MakeRecordEngine(const std::string& databaseFile, const TDatabaseSetting& setting);
/// The SQLite file `path`.
std::unique_ptr<TRecordEngine> MakeSqliteEngine(const std::string& path);
/// The PostgreSQL database of `setting`, whose Connect holds no password.
std::unique_ptr<TRecordEngine> MakePostgresEngine(const TDatabaseSetting& setting);

/// The database's own message of a failure, without SOCI's list of bound values.
std::string MessageOf(const std::exception& e);
/// Throws std::runtime_error "Cannot create database <target>: <reason>".
[[noreturn]] void FailCreate(const std::string& target, const std::string& reason);
