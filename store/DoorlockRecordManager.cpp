#include "store/DoorlockRecordManager.h"

#include <algorithm>
#include <optional>

#include "base/ControlText.h"
#include "base/Log.h"
#include "store/CommitSync.h"
#include "store/RecordEngine.h"

std::string MessageOf(const std::exception& e)
{
    // SOCI's what() repeats every bound value (a guest name, a long text); the database's own
    // message is what the log needs.
    std::string message = e.what();
    if (const auto* soci = dynamic_cast<const soci::soci_error*>(&e))
        message = soci->get_error_message();
    // libpq ends its messages with a line break.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

void FailCreate(const std::string& target, const std::string& reason)
{
    throw std::runtime_error("Cannot create database " + target + ": " + reason);
}

namespace {

// A room number as a log line names it: a PMS's field may hold line breaks.
std::string LoggedRoom(const std::string& roomNo)
{
    return EscapeControls(roomNo, TLineBreaks::Escape);
}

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

std::string RoomTime(const std::string& roomNo)
{
    return "房间" + LoggedRoom(roomNo) + "的入住时间";
}

std::string CardRecord(const std::string& roomNo)
{
    return "房间" + LoggedRoom(roomNo) + "的发卡记录";
}

// The engine a setting chooses; throws std::runtime_error with the reason when it cannot be used.
std::unique_ptr<TRecordEngine> EngineFor(const std::string& databaseFile, const TDatabaseSetting& setting)
{
    if (setting.Connect.empty())
        return MakeSqliteEngine(databaseFile);
    const std::string refused = RefusedConnect(setting.Connect);
    if (!refused.empty())
        throw std::runtime_error("Option.ini 的 [Database] Connect 设置不能使用：" + refused);
    return MakePostgresEngine(setting);
}

} // namespace

TDoorlockRecordManager::TDoorlockRecordManager(std::shared_ptr<TLog> log, TSyncData syncData,
                                               TSyncFailure syncFailed)
    : Log_(std::move(log)), SyncData_(std::move(syncData)),
      SyncFailed_(syncFailed ? std::move(syncFailed)
                             : [log = Log_](const std::string& reason) { log->WriteRecordLoss(reason); })
{
}

TDoorlockRecordManager::~TDoorlockRecordManager() = default;

void TDoorlockRecordManager::OpenDatabase(const std::string& databaseFile, const TDatabaseSetting& setting)
{
    CommitSync_.reset();
    Session_.reset();
    Engine_.reset();
    Holding_ = false;
    HeldRows_.clear();
    PendingRooms_.clear();
    DatabaseFile_ = setting.Connect.empty() ? databaseFile : ShownConnect(setting.Connect);
    try {
        Engine_ = EngineFor(databaseFile, setting);
    } catch (const std::exception& e) {
        LogFailure("无法打开数据库 " + DatabaseFile_, e.what(), true);
        return;
    }
    try {
        Session_ = Engine_->Open(*Log_);
        StartCommitSync(Engine_->DeferSyncs(*Session_, SyncData_));
    } catch (const std::exception& e) {
        Session_.reset();
        // Every record is lost from now on: the reason must be seen.
        LogFailure("无法打开数据库 " + DatabaseFile_, MessageOf(e), true);
    }
}

void TDoorlockRecordManager::StartCommitSync(std::unique_ptr<TCommitLog> commitLog)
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

bool TDoorlockRecordManager::Connected(const std::string& what, bool changesRows)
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

std::string TDoorlockRecordManager::TransactionGone() const
{
    if (Engine_->Lost(*Session_))
        return "与数据库的连接已断开";
    if (!Engine_->InTransaction(*Session_))
        return "数据库已撤销该事务";
    return "";
}

void TDoorlockRecordManager::EndForDiskFailure(const std::string& line)
{
    // As after a failed sync: nothing waiting for one may run any more.
    if (CommitSync_)
        CommitSync_->Abandon();
    SyncFailed_(line);
}

void TDoorlockRecordManager::LogFailure(const std::string& what, const std::string& reason, bool changesRows)
{
    Failures_.fetch_add(1, std::memory_order_relaxed);
    // A database's message may run over several lines; a log entry may not.
    const std::string line = what + ": " + EscapeControls(reason, TLineBreaks::Escape);
    if (changesRows)
        Log_->WriteRecordLoss(line);
    else
        Log_->WriteLine(line);
}

template <typename Body>
void TDoorlockRecordManager::Attempt(Body& body)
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

template <typename Body>
bool TDoorlockRecordManager::Run(const std::string& what, Body&& body, bool retry)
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

void TDoorlockRecordManager::BeginWrites()
{
    HeldRows_.clear();
    // Deferred: the write lock is taken, with the usual bounded wait, by the first write.
    if (Engine_ && (Session_ || Engine_->Reconnects()))
        Holding_ = Run("无法在数据库 " + DatabaseFile_ + " 中开始事务", [](soci::session& sql) { sql << "begin"; },
                       true);
}

void TDoorlockRecordManager::EndWrites()
{
    if (!Holding_)
        return;
    std::vector<std::string> rooms;
    std::vector<std::string> rows;
    rooms.swap(PendingRooms_);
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
        if (!rows.empty())
            Committed();
        for (const std::string& room : rooms)
            LogNewRoom(room);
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

void TDoorlockRecordManager::LogNewRoom(const std::string& roomNo)
{
    // A held row is not stored until its commit succeeds, and a failed commit loses it.
    if (Holding_)
        PendingRooms_.push_back(roomNo);
    else
        Log_->WriteLine("新建房间" + LoggedRoom(roomNo));
}

void TDoorlockRecordManager::Wrote(std::string row)
{
    if (!Holding_) {
        Committed();
        return;
    }
    HeldRows_.push_back(std::move(row));
}

void TDoorlockRecordManager::Committed()
{
    if (CommitSync_)
        CommitSync_->Committed();
}

void TDoorlockRecordManager::WhenDurable(std::function<void()> action, const std::function<bool()>& moreComing)
{
    if (CommitSync_)
        CommitSync_->WhenDurable(std::move(action), moreComing);
    else
        action();
}

TDateTime TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomNo)
{
    TDateTime result = 0;
    Run("无法读取" + RoomTime(roomNo), [&](soci::session& sql) {
        std::string text;
        soci::indicator indicator = soci::i_null;
        sql << "select LastCheckInTime from T_Room where RoomNo=:RoomNo", soci::into(text, indicator),
            soci::use(roomNo, "RoomNo");
        // No row, NULL, an empty or an unreadable value all mean "no stored time".
        if (sql.got_data() && indicator == soci::i_ok)
            result = ParseDateTime(text).value_or(0);
    }, true);
    return result;
}

void TDoorlockRecordManager::SetLastCheckInTime(const std::string& roomNo, TDateTime lastCheckInTime)
{
    const std::string time = FormatDateTime(lastCheckInTime);
    long long changed = -1;
    const bool updated = Run("无法更新" + RoomTime(roomNo), [&](soci::session& sql) {
        soci::statement update =
            (sql.prepare << "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo",
             soci::use(time, "LastCheckInTime"), soci::use(roomNo, "RoomNo"));
        update.execute(true);
        changed = update.get_affected_rows();
    });
    if (updated && changed > 0)
        Wrote(RoomTime(roomNo));
    if (updated && changed == 0)
        AddRoom(roomNo, lastCheckInTime);
}

void TDoorlockRecordManager::AddRoom(const std::string& roomNo, TDateTime lastCheckInTime)
{
    const std::string time = FormatDateTime(lastCheckInTime);
    // A row with an empty time counts as no room (GetLastCheckInTime gives 0), so adding the room
    // gives that row its time instead of failing on the key.
    const bool added = Run("无法新建房间" + LoggedRoom(roomNo), [&](soci::session& sql) {
        sql << "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)"
               " on conflict(RoomNo) do update set LastCheckInTime=excluded.LastCheckInTime",
            soci::use(roomNo, "RoomNo"), soci::use(time, "LastCheckInTime");
    });
    if (added) {
        Wrote(RoomTime(roomNo));
        LogNewRoom(roomNo);
    }
}

void TDoorlockRecordManager::AddIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                                                const std::string& roomNo, int cardType,
                                                TDateTime lastCheckInTime, TDateTime checkInTime,
                                                TDateTime checkOutTime, bool isCopy,
                                                const std::string& guestName, TDateTime opratingTime)
{
    const std::string lastCheckIn = FormatDateTime(lastCheckInTime);
    const std::string checkIn = FormatDateTime(checkInTime);
    const std::string checkOut = FormatDateTime(checkOutTime);
    const std::string operating = FormatDateTime(opratingTime);
    const int copy = isCopy ? 1 : 0;
    const bool added = Run("无法保存" + CardRecord(roomNo), [&](soci::session& sql) {
        sql << "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
               "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)\n"
               " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime, "
               ":CheckOutTime, :IsCopy, :GuestName, :OpratingTime)",
            soci::use(registerId, "RegisterId"), soci::use(cardNo, "CardNo"), soci::use(roomNo, "RoomNo"),
            soci::use(cardType, "CardType"), soci::use(lastCheckIn, "LastCheckInTime"),
            soci::use(checkIn, "CheckInTime"), soci::use(checkOut, "CheckOutTime"),
            soci::use(copy, "IsCopy"), soci::use(guestName, "GuestName"),
            soci::use(operating, "OpratingTime");
    });
    if (added)
        Wrote(CardRecord(roomNo));
}

void CreateDatabase(const std::string& path, const TDatabaseSetting& setting)
{
    const std::string target = setting.Connect.empty() ? path : ShownConnect(setting.Connect);
    std::unique_ptr<TRecordEngine> engine;
    try {
        engine = EngineFor(path, setting);
    } catch (const std::exception& e) {
        FailCreate(target, e.what());
    }
    engine->Create(target);
}
