#include "store/RecordSession.h"

#include <optional>
#include <utility>

#include "base/ControlText.h"
#include "base/Log.h"
#include "store/CommitSync.h"
#include "store/RecordEngine.h"

namespace {

// The rows a transaction that did not commit held, for its failure's line: "（未保存：a、b）".
std::string Unsaved(const std::vector<std::string>& rows, bool perhaps)
{
    if (rows.empty())
        return "";
    std::string list;
    for (const std::string& row : rows)
        list += (list.empty() ? "" : "、") + row;
    return (perhaps ? "（可能未保存：" : "（未保存：") + list + "）";
}

} // namespace

TRecordSession::TRecordSession(std::shared_ptr<TLog> log, TSyncData syncData, TSyncFailure syncFailed)
    : Log_(std::move(log)), SyncData_(std::move(syncData)),
      SyncFailed_(syncFailed ? std::move(syncFailed)
                             : [log = Log_](const std::string& reason) { log->WriteRecordLoss(reason); })
{
}

TRecordSession::~TRecordSession() = default;

void TRecordSession::Open(const std::string& databaseFile, const TDatabaseSetting& setting)
{
    CommitSync_.reset();
    Session_.reset();
    Engine_.reset();
    Holding_ = false;
    HeldRows_.clear();
    PendingLines_.clear();
    State_ = TRecordState::NotOpen;
    DatabaseFile_ = setting.Connect.empty() ? databaseFile : ShownConnect(setting.Connect);
    try {
        Engine_ = MakeRecordEngine(databaseFile, setting);
    } catch (const std::exception& e) {
        LogFailure("无法打开数据库 " + DatabaseFile_, e.what(), true);
        return;
    }
    try {
        Session_ = Engine_->Open(*Log_);
        SessionMade();
        StartCommitSync(Engine_->DeferSyncs(*Session_, SyncData_));
    } catch (const std::exception& e) {
        Session_.reset();
        // Every record is lost from now on: the reason must be seen.
        LogFailure("无法打开数据库 " + DatabaseFile_, MessageOf(e), true);
    }
}

void TRecordSession::StartCommitSync(std::unique_ptr<TCommitLog> commitLog)
{
    if (!commitLog)
        return;
    std::shared_ptr<TCommitLog> log = std::move(commitLog);
    CommitSync_ = std::make_unique<TCommitSync>(
        TCommitSync::TDiskWork{[log] { log->Sync(); }, [log](bool idle) { log->Upkeep(idle); }},
        [failed = SyncFailed_, name = DatabaseFile_](const std::string& reason) {
            failed("无法同步数据库 " + name + ": " + EscapeControls(reason, TLineBreaks::Escape));
        });
}

bool TRecordSession::Connected(const std::string& what, bool changesRows)
{
    if (Holding_) {
        // Never a new session inside held writes: it would store the later rows without the
        // earlier ones, and its COMMIT, finding no transaction, would still succeed.
        const std::string gone = TransactionGone();
        if (!gone.empty())
            LogFailure(what, gone, changesRows);
        return gone.empty();
    }
    if (Session_ && Engine_->Lost(*Session_))
        Session_.reset();
    if (!Session_ && Engine_ && Engine_->Reconnects()) {
        try {
            Session_ = Engine_->Open(*Log_);
            SessionMade();
        } catch (const std::exception& e) {
            LogFailure(what, MessageOf(e), changesRows);
            return false;
        }
    }
    if (!Session_) {
        LogFailure(what, "数据库 " + DatabaseFile_ + " 未打开", changesRows);
        return false;
    }
    return true;
}

std::string TRecordSession::TransactionGone() const
{
    if (Engine_->Lost(*Session_))
        return "与数据库的连接已断开";
    if (!Engine_->InTransaction(*Session_))
        return "数据库已撤销该事务";
    return "";
}

void TRecordSession::SessionMade()
{
    TRecordState notOpen = TRecordState::NotOpen;
    State_.compare_exchange_strong(notOpen, TRecordState::Open);
}

void TRecordSession::EndForDiskFailure(const std::string& line)
{
    State_ = TRecordState::WriteFailed;
    // As after a failed sync: nothing waiting for one may run any more.
    if (CommitSync_)
        CommitSync_->Abandon();
    SyncFailed_(line);
}

void TRecordSession::LogFailure(const std::string& what, const std::string& reason, bool changesRows)
{
    Failures_.fetch_add(1, std::memory_order_relaxed);
    if (!Session_)
        State_ = TRecordState::NotOpen;
    else if (changesRows)
        State_ = TRecordState::WriteFailed;
    // A database's message may run over several lines; a log entry may not.
    const std::string line = what + ": " + EscapeControls(reason, TLineBreaks::Escape);
    if (changesRows)
        Log_->WriteRecordLoss(line);
    else
        Log_->WriteLine(line);
}

void TRecordSession::Attempt(const TStatements& body)
{
    soci::session& sql = *Session_;
    if (!Holding_ || !Engine_->SpoilsTransaction()) {
        body(sql);
        return;
    }
    // A failed row inside a request's transaction must not take the request's other rows with it.
    sql << "savepoint held_write";
    try {
        body(sql);
    } catch (const std::exception&) {
        if (!Engine_->Lost(sql)) {
            try {
                sql << "rollback to savepoint held_write";
            } catch (const std::exception& e) {
                LogFailure("无法在数据库 " + DatabaseFile_ + " 中撤销失败的写入", MessageOf(e), false);
            }
        }
        throw;
    }
    sql << "release savepoint held_write";
}

bool TRecordSession::Run(const std::string& what, const TStatements& body, bool retry)
{
    // Only a body that changes nothing is retried: the failure of any other loses rows.
    const bool changesRows = !retry;
    for (bool again = retry;; again = false) {
        if (!Connected(what, changesRows))
            return false;
        try {
            // A write may sync inside the engine, on this thread: a disk that hangs there is
            // watched as one that hangs in the store's own sync.
            std::optional<TCommitSync::TWatch> watch;
            if (changesRows && CommitSync_)
                watch.emplace(*CommitSync_);
            Engine_->RunBounded(*Session_, [&] { Attempt(body); });
            return true;
        } catch (const TServerSilent& e) {
            LogFailure(what, e.what(), changesRows);
            return false;
        } catch (const std::exception& e) {
            if (changesRows && Engine_->DiskFailed(e)) {
                EndForDiskFailure(what + ": " + MessageOf(e));
                return false;
            }
            // A server that restarted drops the idle connection, which shows only at its next use:
            // a statement that changes nothing before it (a read, a BEGIN) is tried once more afresh.
            if (!again || !Engine_->Lost(*Session_)) {
                LogFailure(what, MessageOf(e), changesRows);
                return false;
            }
        }
    }
}

void TRecordSession::BeginWrites()
{
    HeldRows_.clear();
    // Deferred: the write lock is taken, with the usual bounded wait, by the first write.
    if (Engine_ && (Session_ || Engine_->Reconnects()))
        Holding_ = Run("无法在数据库 " + DatabaseFile_ + " 中开始事务", [](soci::session& sql) { sql << "begin"; },
                       true);
}

void TRecordSession::EndWrites()
{
    if (!Holding_)
        return;
    std::vector<std::string> lines;
    std::vector<std::string> rows;
    lines.swap(PendingLines_);
    rows.swap(HeldRows_);
    // On the transaction's own session or not at all: the held writes are on no other.
    std::string failure = TransactionGone();
    const bool goneBefore = !failure.empty();
    bool committed = false;
    if (!goneBefore) {
        try {
            // The commit may sync inside the engine: watched as the store's own sync is.
            std::optional<TCommitSync::TWatch> watch;
            if (!rows.empty() && CommitSync_)
                watch.emplace(*CommitSync_);
            Engine_->RunBounded(*Session_, [this] { *Session_ << "commit"; });
            committed = true;
        } catch (const std::exception& e) {
            if (Engine_->DiskFailed(e)) {
                Holding_ = false;
                EndForDiskFailure("数据库 " + DatabaseFile_ + " 提交失败" + Unsaved(rows, false) + ": " + MessageOf(e));
                return;
            }
            failure = MessageOf(e);
        }
    }
    Holding_ = false;
    if (committed) {
        if (!rows.empty()) {
            State_ = TRecordState::Open;
            Committed();
        }
        for (std::string& line : lines)
            LogOnceStored(std::move(line));
        return;
    }
    // A connection lost while COMMIT ran leaves its outcome unknown: the server may have committed.
    const bool perhaps = !goneBefore && Engine_->Lost(*Session_);
    LogFailure("数据库 " + DatabaseFile_ + (perhaps ? " 未确认提交" : " 提交失败") + Unsaved(rows, perhaps), failure,
               !rows.empty());
    // A COMMIT that found the file busy leaves the transaction open; every later write would go
    // into it and never reach the disk.
    if (!Engine_->Lost(*Session_) && Engine_->InTransaction(*Session_))
        Run("无法撤销数据库 " + DatabaseFile_ + " 中未提交的事务", [](soci::session& sql) { sql << "rollback"; });
}

void TRecordSession::LogOnceStored(std::string line)
{
    // A held row is not stored until its commit succeeds, and a failed commit loses it.
    if (Holding_)
        PendingLines_.push_back(std::move(line));
    else
        Log_->WriteLine(line);
}

void TRecordSession::Wrote(std::string row)
{
    if (!Holding_) {
        // Held rows are kept only once their commit succeeds.
        State_ = TRecordState::Open;
        Committed();
        return;
    }
    HeldRows_.push_back(std::move(row));
}

void TRecordSession::Committed()
{
    if (CommitSync_)
        CommitSync_->Committed();
}

void TRecordSession::WhenDurable(std::function<void()> action, const std::function<bool()>& moreComing)
{
    if (CommitSync_)
        CommitSync_->WhenDurable(std::move(action), moreComing);
    else
        action();
}
