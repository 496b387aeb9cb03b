#include "store/DoorlockRecordManager.h"

#include <utility>

#include "base/ControlText.h"
#include "store/RecordEngine.h"

namespace {

// A room number as a log line names it: a PMS's field may hold line breaks.
std::string LoggedRoom(const std::string& roomNo)
{
    return EscapeControls(roomNo, TLineBreaks::Escape);
}

std::string RoomTime(const std::string& roomNo)
{
    return "房间" + LoggedRoom(roomNo) + "的入住时间";
}

std::string CardRecord(const std::string& roomNo)
{
    return "房间" + LoggedRoom(roomNo) + "的发卡记录";
}

} // namespace

TDoorlockRecordManager::TDoorlockRecordManager(std::shared_ptr<TLog> log, TSyncData syncData,
                                               TSyncFailure syncFailed)
    : Session_(std::move(log), std::move(syncData), std::move(syncFailed))
{
}

void TDoorlockRecordManager::OpenDatabase(const std::string& databaseFile, const TDatabaseSetting& setting)
{
    Session_.Open(databaseFile, setting);
}

void TDoorlockRecordManager::WhenDurable(std::function<void()> action, const std::function<bool()>& moreComing)
{
    Session_.WhenDurable(std::move(action), moreComing);
}

TDateTime TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomNo)
{
    TDateTime result = 0;
    Session_.Run("无法读取" + RoomTime(roomNo), [&](soci::session& sql) {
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
    const bool updated = Session_.Run("无法更新" + RoomTime(roomNo), [&](soci::session& sql) {
        soci::statement update =
            (sql.prepare << "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo",
             soci::use(time, "LastCheckInTime"), soci::use(roomNo, "RoomNo"));
        update.execute(true);
        changed = update.get_affected_rows();
    });
    if (updated && changed > 0)
        Session_.Wrote(RoomTime(roomNo));
    if (updated && changed == 0)
        AddRoom(roomNo, lastCheckInTime);
}

void TDoorlockRecordManager::AddRoom(const std::string& roomNo, TDateTime lastCheckInTime)
{
    const std::string time = FormatDateTime(lastCheckInTime);
    // A row with an empty time counts as no room (GetLastCheckInTime gives 0), so adding the room
    // gives that row its time instead of failing on the key.
    const bool added = Session_.Run("无法新建房间" + LoggedRoom(roomNo), [&](soci::session& sql) {
        sql << "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)"
               " on conflict(RoomNo) do update set LastCheckInTime=excluded.LastCheckInTime",
            soci::use(roomNo, "RoomNo"), soci::use(time, "LastCheckInTime");
    });
    if (added) {
        Session_.Wrote(RoomTime(roomNo));
        Session_.LogOnceStored("新建房间" + LoggedRoom(roomNo));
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
    const bool added = Session_.Run("无法保存" + CardRecord(roomNo), [&](soci::session& sql) {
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
        Session_.Wrote(CardRecord(roomNo));
}

void CreateDatabase(const std::string& path, const TDatabaseSetting& setting)
{
    const std::string target = setting.Connect.empty() ? path : ShownConnect(setting.Connect);
    std::unique_ptr<TRecordEngine> engine;
    try {
        engine = MakeRecordEngine(path, setting);
    } catch (const std::exception& e) {
        FailCreate(target, e.what());
    }
    engine->Create(target);
}
