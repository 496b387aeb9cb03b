// The door-lock handler reading whatever request text a PMS sends, with a scripted device and the
// real log, options and record store in a temporary folder.
//
// Input: one control byte, then the request bytes as they come off the wire. The control byte's
// bits 0-2 make IssueCard, ReadCard and EraseCard succeed on the device, bit 3 turns on
// UseNativeDoorlockDb, bit 4 SaveDoorlockRecord, and bits 5-7 pick the DelayMinutes pair.
#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include <pugixml.hpp>

#include "base/Clock.h"
#include "cards/DoorlockMessageHandler.h"
#include "device/BaseDoorlock.h"
#include "FuzzSupport.h"
#include "net/Connection.h"
#include "server/RequestFraming.h"
#include "settings/SysOption.h"
#include "store/DoorlockRecordManager.h"
#include "store/LogFile.h"
#include "support/TempDir.h"

namespace {

constexpr int64_t IssuedCardNo = 439041101;
constexpr int64_t ReadCardNo = 4294967295;
// A room the store knows before every request, so copies find a stored time.
constexpr const char* KnownRoom = "010215";
constexpr const char* KnownRoomTime = "2009-02-20 14:00:00";

struct TIssueCall {
    std::string RegisterId;
    std::string RoomNo;
    std::string GuestName;
    TDateTime Start = 0;
    bool IsCopy = false;
};

enum class TOperation { None, Issue, Read, Erase };

/// A device that answers as scripted and remembers what it was asked.
class TScriptedDoorlock : public TBaseDoorlock {
public:
    void Reset(uint8_t control)
    {
        IssueSucceeds_ = control & 1;
        ReadSucceeds_ = control & 2;
        EraseSucceeds_ = control & 4;
        Calls = 0;
        Last = TOperation::None;
        LastSucceeded = false;
        Issue.reset();
    }

    bool IssueCard(const std::string& registerId, const std::string& buildingCode, const std::string& floorCode,
                   const std::string& roomCode, const std::string& guestName, TDateTime startTime, TDateTime,
                   bool isCopy, int64_t& cardNo) override
    {
        Issue = TIssueCall{registerId, buildingCode + floorCode + roomCode, guestName, startTime, isCopy};
        return Answer(TOperation::Issue, IssueSucceeds_, IssuedCardNo, cardNo);
    }

    bool ReadCard(int64_t& cardNo) override { return Answer(TOperation::Read, ReadSucceeds_, ReadCardNo, cardNo); }

    bool EraseCard() override
    {
        int64_t unused = 0;
        return Answer(TOperation::Erase, EraseSucceeds_, 0, unused);
    }

    int Calls = 0;
    TOperation Last = TOperation::None;
    bool LastSucceeded = false;
    std::optional<TIssueCall> Issue;

private:
    bool Answer(TOperation operation, bool succeeds, int64_t answer, int64_t& cardNo)
    {
        ++Calls;
        Last = operation;
        LastSucceeded = succeeds;
        if (succeeds)
            cardNo = answer;
        return succeeds;
    }

    bool IssueSucceeds_ = false;
    bool ReadSucceeds_ = false;
    bool EraseSucceeds_ = false;
};

class TCapturedConnection : public TConnection {
public:
    void Write(std::string_view bytes) override { Sent.append(bytes); }
    std::string Sent;
};

struct TDelays {
    int32_t DelayMinutes;
    int32_t DelayMinutes2;
};

constexpr TDelays DelayTable[8] = {{0, 0},  {5, 10},           {-5, -10},         {1440, -1440},
                                   {60, 0}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {INT_MIN, INT_MAX}};

using Row = std::vector<std::string>;

struct TWorld {
    TempDir Dir;
    /// The door-lock kind's context as start-up makes it, on the scripted device.
    TCardContext Context;
    std::shared_ptr<TLogFile> Log;
    std::shared_ptr<TSysOption> Options;
    std::shared_ptr<TScriptedDoorlock> Device = std::make_shared<TScriptedDoorlock>();
    sqlite3* Db = nullptr;

    ~TWorld() { sqlite3_close(Db); }

    /// Runs `sql` with `binds` for its ?s and returns its rows, each column as text ("NULL" for none).
    std::vector<Row> Sql(const char* sql, const std::vector<std::string>& binds = {})
    {
        std::vector<Row> rows;
        sqlite3_stmt* statement = nullptr;
        Require(sqlite3_prepare_v2(Db, sql, -1, &statement, nullptr) == SQLITE_OK, "fuzzer's query",
                sqlite3_errmsg(Db));
        for (size_t i = 0; i < binds.size(); ++i)
            sqlite3_bind_text(statement, static_cast<int>(i + 1), binds[i].data(), static_cast<int>(binds[i].size()),
                              SQLITE_STATIC);
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row.emplace_back(text != nullptr ? std::string(text, sqlite3_column_bytes(statement, i)) : "NULL");
            }
            rows.push_back(std::move(row));
        }
        Require(step == SQLITE_DONE, "fuzzer's query", sqlite3_errmsg(Db));
        sqlite3_finalize(statement);
        return rows;
    }

    /// The store as every request finds it: one known room, no records; an empty log.
    void Reset()
    {
        const std::string reset = std::string("delete from T_IssueCardRecord; delete from T_Room; "
                                              "insert into T_Room values('")
                                  + KnownRoom + "', '" + KnownRoomTime + "');";
        Require(sqlite3_exec(Db, reset.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "resetting the store",
                sqlite3_errmsg(Db));
        ::truncate(Log->FileName().c_str(), 0);
    }
};

// Removed with its files when the run ends.
std::unique_ptr<TWorld> World;

std::string Text(const pugi::xml_node& response, const char* field)
{
    return response.child(field).text().get();
}

// The one response: a DoorResponse document ended by a single 0x00 whose outcome is the device's.
void CheckResponse(const std::string& sent, const TScriptedDoorlock& device, const std::string& request)
{
    Require(!sent.empty() && sent.find('\0') == sent.size() - 1, "a response is one text ended by one 0x00",
            Printable(sent));
    pugi::xml_document document;
    const std::string body = sent.substr(0, sent.size() - 1);
    Require(IsWellFormedUtf8(body) && document.load_string(body.c_str()), "the response is not UTF-8 XML",
            Printable(body));
    const pugi::xml_node response = document.child("DoorResponse");
    Require(response && Text(response, "ResultCode") == (device.LastSucceeded ? "200" : "500"),
            "the result code is not the device's outcome", Printable(body) + " for " + Printable(request));
    int64_t cardNo = 0;
    if (device.LastSucceeded && device.Last != TOperation::Erase)
        cardNo = device.Last == TOperation::Issue ? IssuedCardNo : ReadCardNo;
    Require(Text(response, "CardNo") == std::to_string(cardNo), "wrong card number", Printable(body));
}

// What the store holds after an IssueCard that reached the device.
void CheckRecords(const TIssueCall& call, bool issued, bool native, bool saved)
{
    const std::vector<Row> records = World->Sql("select RegisterId, CardNo, RoomNo, IsCopy, GuestName "
                                                "from T_IssueCardRecord");
    if (saved) {
        const Row expected = {call.RegisterId, issued ? std::to_string(IssuedCardNo) : "0", call.RoomNo,
                              call.IsCopy ? "1" : "0", call.GuestName};
        Require(records.size() == 1 && records[0] == expected, "the issue-card record is not what was issued",
                Printable(call.RoomNo) + " / " + Printable(call.GuestName));
    } else {
        Require(records.empty(), "a record was saved with SaveDoorlockRecord off");
    }

    const bool known = call.RoomNo == KnownRoom;
    // A copy for a known room starts at the stored time; a copy for a new room, or a new card that
    // was made, stores the card's start.
    if (native && call.IsCopy && known)
        Require(call.Start == *ParseDateTime(KnownRoomTime), "a copy did not start at the room's stored time");
    std::vector<Row> expectedRoom;
    if (known)
        expectedRoom = {{KnownRoomTime}};
    if (native && (call.IsCopy ? !known : issued))
        expectedRoom = {{FormatDateTime(call.Start)}};
    Require(World->Sql("select LastCheckInTime from T_Room where RoomNo=?", {call.RoomNo}) == expectedRoom,
            "the room's stored check-in time is wrong", Printable(call.RoomNo));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    World = std::make_unique<TWorld>();
    // The store's threads end, and the folder goes, before the process does.
    std::atexit([] { World.reset(); });
    const TDateTime now = *ParseDateTime("2009-02-25 09:00:00");
    Clock::SetForTesting([now] { return now; });
    CreateDatabase(World->Dir.File("Client.db"));
    // Made as start-up makes them.
    World->Log = std::make_shared<TLogFile>(TLogFile::NameFor(World->Dir.Path(), now));
    World->Options = std::make_shared<TSysOption>(World->Dir.File("Option.ini"));
    World->Options->Load();
    auto records = std::make_shared<TDoorlockRecordManager>(World->Log);
    records->OpenDatabase(World->Dir.File("Client.db"));
    World->Context = {.Device = World->Device, .Records = records, .Log = World->Log, .Options = World->Options};
    Require(sqlite3_open(World->Dir.File("Client.db").c_str(), &World->Db) == SQLITE_OK, "opening Client.db");
    sqlite3_busy_timeout(World->Db, 2000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The listener hands over the bytes before the first 0x00, decoded; input without one stands
    // for a request whose 0x00 is still to come.
    size_t length = bytes.size();
    if (FindRequestEnd(bytes, length) == TFrameStatus::TooLong)
        return 0;
    const std::string request = DecodeRequest(bytes.substr(0, length));

    World->Reset();
    World->Device->Reset(control);
    const bool native = control & 8;
    const bool saved = control & 16;
    TSysOption& options = *World->Options;
    options.UseNativeDoorlockDb = native;
    options.SaveDoorlockRecord = saved;
    options.DelayMinutes = DelayTable[control >> 5].DelayMinutes;
    options.DelayMinutes2 = DelayTable[control >> 5].DelayMinutes2;

    TDoorlockMessageHandler handler(World->Context);
    TCapturedConnection connection;
    if (const std::optional<std::string> response = handler.HandleRequest(request))
        SendResponse(connection, *response);
    Require(World->Device->Calls <= 1, "one request drove the device more than once", Printable(request));
    if (World->Device->Calls == 0) {
        // Unread, or of no known type: no answer and no trace.
        Require(connection.Sent.empty(), "an answer without an operation", Printable(request));
        Require(World->Sql("select 1 from T_IssueCardRecord").empty(), "a record without an operation",
                Printable(request));
        return 0;
    }
    CheckResponse(connection.Sent, *World->Device, request);
    if (World->Device->Issue)
        CheckRecords(*World->Device->Issue, World->Device->LastSucceeded, native, saved);
    return 0;
}
