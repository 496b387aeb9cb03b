#include "support/SimulatedDesk.h"

#include "base/Clock.h"
#include "base/IniFile.h"
#include "settings/OperatorSettings.h"
#include "store/DoorlockRecordManager.h"
#include "support/Environment.h"
#include "support/LogText.h"
#include "support/SqliteFile.h"

void SimulatedDeskTest::SetUp()
{
    SetEnvironment("HOTELLOCK_SIM_FILE", Dir.File("EncoderSim.ini"));
    SetEncoder("Card", "Serial", "1A2B3C4D");
    const TDateTime now = *ParseDateTime(Now_);
    Clock::SetForTesting([now] { return now; });
    Options = std::make_shared<TSysOption>(Dir.File("Option.ini"));
    Options->Load();
    Dir.Write("Option.ini", "[DoorlockOption]\r\nSn=0123456789ABCDEFGHIJ0123456789abcdefghij\r\n");
    auto hotelCode = std::make_shared<TOperatorSettings>(Dir.File("Option.ini"), std::nullopt);
    hotelCode->Load();
    Device = std::make_shared<THotelDoorlock>(LOCKGATE_BIN_DIR "/", hotelCode, Log);
    ASSERT_TRUE(Device->OpenPort());
    CreateDatabase(Dir.File("Client.db"));
    Context.Device = Device;
    Context.Log = Log;
    Context.Options = Options;
    Context.Records = std::make_shared<TDoorlockRecordManager>(Log);
    Context.Records->OpenDatabase(Dir.File("Client.db"));
    Forget();
}

void SimulatedDeskTest::TearDown()
{
    Clock::SetForTesting({});
    UnsetEnvironment("HOTELLOCK_SIM_FILE");
}

void SimulatedDeskTest::SetEncoder(const std::string& section, const std::string& key, const std::string& value)
{
    TIniFile state(Dir.File("EncoderSim.ini"));
    state.WriteString(section, key, value);
    state.UpdateFile();
}

std::vector<std::vector<std::string>> SimulatedDeskTest::Sql(const std::string& sql)
{
    return SqliteFile(Dir.File("Client.db")).Query(sql);
}

SimulatedDeskTest::Trace SimulatedDeskTest::Left()
{
    const TIniFile state(Dir.File("EncoderSim.ini"));
    return {Sql("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime,"
                " IsCopy, GuestName, OpratingTime from T_IssueCardRecord order by Id"),
            Sql("select RoomNo, LastCheckInTime from T_Room order by RoomNo"),
            {state.ReadString("Card", "Blank", "?"), state.ReadString("Card", "Room", "?"),
             state.ReadString("Card", "Start", "?"), state.ReadString("Card", "End", "?"),
             state.ReadString("Card", "Copy", "?")},
            LogFileMessages(Log->FileName())};
}

void SimulatedDeskTest::Forget()
{
    SqliteFile(Dir.File("Client.db")).Exec("delete from T_IssueCardRecord; delete from T_Room;");
    Dir.Write("test.LOG", "");
    SetEncoder("Card", "Blank", "1");
    SetEncoder("Card", "Present", "1");
    SetEncoder("Encoder", "Result", "1");
}

std::vector<std::string> FromDispatch(const std::vector<std::string>& log)
{
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i] == "执行操作->")
            return {log.begin() + static_cast<std::ptrdiff_t>(i), log.end()};
    return log;
}
