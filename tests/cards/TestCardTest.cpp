// WriteTestCard: the operator's card on a recording device and a real record store.
#include <gtest/gtest.h>

#include <cctype>

#include "cards/CardOperations.h"
#include "settings/SysOption.h"
#include "store/DoorlockRecordManager.h"
#include "store/LogFile.h"
#include "support/RecordingDoorlock.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace {

using Row = std::vector<std::string>;

constexpr const char* NowText = "2009-02-25 09:00:00";
constexpr const char* CheckInText = "2009-03-01 14:00:00";
constexpr const char* CheckOutText = "2009-03-02 12:00:00";

struct TestCardCase {
    std::string Name;
    bool Native;
    bool Save;
    bool IsCopy;
    /// The room's stored time before the card; empty for a room never seen.
    std::string StoredTime;
    bool DeviceFails;
    /// The card's start as the device gets it; the end is always the check-out as typed.
    std::string Start;
    /// The room's stored time while the card is made, and afterwards; empty when it has no row.
    std::string RoomTimeAtIssue;
    std::string RoomTimeAfter;
};

// DelayMinutes 30 and DelayMinutes2 60 throughout: neither may touch the stay as typed.
const std::vector<TestCardCase> TestCardCases = {
    {"stay as typed", false, true, false, "", false, CheckInText, "", ""},
    {"copy without the room table is the stay as typed", false, true, true, "2009-01-01 12:00:00", false,
     CheckInText, "2009-01-01 12:00:00", "2009-01-01 12:00:00"},
    {"new card starts now and stores it", true, true, false, "2009-01-01 12:00:00", false, "2009-02-25 08:30:00",
     "2009-01-01 12:00:00", "2009-02-25 08:30:00"},
    {"copy for a known room starts at its time", true, true, true, "2009-01-01 12:00:00", false,
     "2009-01-01 12:00:00", "2009-01-01 12:00:00", "2009-01-01 12:00:00"},
    {"copy for an unknown room adds it first", true, true, true, "", false, "2009-02-25 08:30:00",
     "2009-02-25 08:30:00", "2009-02-25 08:30:00"},
    {"failed issue is recorded with card number 0", true, true, false, "2009-01-01 12:00:00", true,
     "2009-02-25 08:30:00", "2009-01-01 12:00:00", "2009-01-01 12:00:00"},
    {"no records kept", true, false, false, "", false, "2009-02-25 08:30:00", "", "2009-02-25 08:30:00"},
};

void PrintTo(const TestCardCase& c, std::ostream* out)
{
    *out << c.Name;
}

class TestCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDatabase(Dir.File("Client.db"));
        Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
        Options = std::make_shared<TSysOption>(Dir.File("Option.ini"));
        Options->DelayMinutes = 30;
        Options->DelayMinutes2 = 60;
        Context.Device = Device;
        Context.Log = Log;
        Context.Options = Options;
        Context.Records = std::make_shared<TDoorlockRecordManager>(Log);
        Context.Records->OpenDatabase(Dir.File("Client.db"));
        Context.Now = [] { return *ParseDateTime(NowText); };
    }

    std::vector<Row> Sql(const std::string& sql) { return SqliteFile(Dir.File("Client.db")).Query(sql); }
    std::vector<Row> Rooms() { return Sql("select RoomNo, LastCheckInTime from T_Room"); }

    TempDir Dir;
    std::shared_ptr<TLogFile> Log;
    std::shared_ptr<TSysOption> Options;
    std::shared_ptr<RecordingDoorlock> Device = std::make_shared<RecordingDoorlock>();
    TCardContext Context;
};

class TestCardCaseTest : public TestCardTest, public ::testing::WithParamInterface<TestCardCase> {};

TEST_P(TestCardCaseTest, IssuesTheStayAsTypedForGuestTest)
{
    const TestCardCase& c = GetParam();
    Options->UseNativeDoorlockDb = c.Native;
    Options->SaveDoorlockRecord = c.Save;
    Device->Succeeds = !c.DeviceFails;
    if (!c.StoredTime.empty())
        Sql("insert into T_Room(RoomNo, LastCheckInTime) values('000101', '" + c.StoredTime + "')");
    std::vector<Row> roomsAtIssue;
    Device->DuringIssue = [&] { roomsAtIssue = Rooms(); };

    const TTestCard card{"00", "01", "01", *ParseDateTime(CheckInText), *ParseDateTime(CheckOutText), c.IsCopy};
    const TCardResult result = WriteTestCard(Context, card);

    EXPECT_EQ(result.Success, !c.DeviceFails);
    EXPECT_EQ(result.CardNo, c.DeviceFails ? 0 : 439041101);
    ASSERT_EQ(Device->Issues.size(), 1u);
    const RecordingDoorlock::Issue& issue = Device->Issues[0];
    EXPECT_EQ(Row({issue.RegisterId, issue.BuildingCode, issue.FloorCode, issue.RoomCode, issue.GuestName,
                   FormatDateTime(issue.StartTime), FormatDateTime(issue.EndTime), issue.IsCopy ? "1" : "0"}),
              Row({"", "00", "01", "01", "Test", c.Start, CheckOutText, c.IsCopy ? "1" : "0"}));

    const auto room = [](const std::string& time) {
        return time.empty() ? std::vector<Row>() : std::vector<Row>{{"000101", time}};
    };
    EXPECT_EQ(roomsAtIssue, room(c.RoomTimeAtIssue));
    EXPECT_EQ(Rooms(), room(c.RoomTimeAfter));

    std::vector<Row> records;
    if (c.Save)
        records.push_back({"", c.DeviceFails ? "0" : "439041101", "000101", "1", c.Start, CheckInText, CheckOutText,
                           c.IsCopy ? "1" : "0", "Test", NowText});
    EXPECT_EQ(Sql("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime,"
                  " IsCopy, GuestName, OpratingTime from T_IssueCardRecord"),
              records);
}

std::string CaseName(const ::testing::TestParamInfo<TestCardCase>& info)
{
    std::string name;
    for (const char c : info.param.Name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Options, TestCardCaseTest, ::testing::ValuesIn(TestCardCases), CaseName);

// The dialog can be opened while the program has no device: the attempt fails and is still recorded.
TEST_F(TestCardTest, WithoutADeviceTheCardFails)
{
    Options->SaveDoorlockRecord = true;
    Context.Device.reset();
    const TTestCard card{"00", "01", "01", *ParseDateTime(CheckInText), *ParseDateTime(CheckOutText), false};
    const TCardResult result = WriteTestCard(Context, card);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(Sql("select CardNo, RoomNo from T_IssueCardRecord"), std::vector<Row>({{"0", "000101"}}));
}

} // namespace
