// IssueCard over TCP: the simulated encoder, the real record store, the options of each case.
#include "DoorlockServer.h"

#include <cctype>

#include "store/DoorlockRecordManager.h"
#include "support/SqliteFile.h"

namespace {

using Lines = std::vector<std::string>;
using Row = std::vector<std::string>;

const std::string Issued = "发卡成功,卡号为:1A2B3C4D,439041101";
const std::string NewRoom = "新建房间010215";

/// Positions 0 to 10 of a request for room 15 on floor 02 of building 01, stay 1 to 2 March 2009.
Lines Fields(const std::string& copyFlag = "0")
{
    return {"", "R001", "01", "02", "15", "张三", "2009-03-01", "14:00:00", "2009-03-02", "12:00:00", copyFlag};
}

Lines With(size_t position, const std::string& text)
{
    Lines fields = Fields("1");
    fields[position] = text;
    return fields;
}

std::string IssueCardXml(const Lines& fields)
{
    std::string xml = "<Request type=\"IssueCard\">";
    for (const std::string& field : fields)
        xml += "\r\n  <F>" + field + "</F>";
    return xml + "\r\n</Request>";
}

class IssueCardTest : public DoorlockServer {
protected:
    void SetUp() override
    {
        DoorlockServer::SetUp();
        CreateDatabase(Dir.File("Client.db"));
        Context.Records = std::make_shared<TDoorlockRecordManager>(Context.Log);
        Context.Records->OpenDatabase(Dir.File("Client.db"));
        ClearLog();
    }

    std::vector<Row> Sql(const std::string& sql) { return SqliteFile(Dir.File("Client.db")).Query(sql); }

    std::vector<Row> Records()
    {
        return Sql("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime,"
                     " IsCopy, GuestName, OpratingTime from T_IssueCardRecord order by Id");
    }

    std::vector<Row> Rooms() { return Sql("select RoomNo, LastCheckInTime from T_Room order by RoomNo"); }

    /// The card on the encoder as Start, End, Room and Copy; empty when it is blank.
    Row Card()
    {
        if (Encoder("Card", "Blank") != "0")
            return {};
        return {Encoder("Card", "Start").value_or("?"), Encoder("Card", "End").value_or("?"),
                Encoder("Card", "Room").value_or("?"), Encoder("Card", "Copy").value_or("?")};
    }

    void SetOptions(int delay, int delay2, bool native, bool save)
    {
        Options->DelayMinutes = delay;
        Options->DelayMinutes2 = delay2;
        Options->UseNativeDoorlockDb = native;
        Options->SaveDoorlockRecord = save;
    }
};

struct IssueCase {
    std::string Name;
    int Delay;
    int Delay2;
    bool Native;
    bool Save;
    std::string CopyFlag;
    /// The room's stored time before the request; empty for a room never seen, "NULL" for a row
    /// without a time (written by another program).
    std::string StoredTime;
    bool EncoderFails;
    /// What the encoder holds afterwards: Start, End, Room, Copy; empty when nothing was written.
    Row Card;
    /// The record row's LastCheckInTime, CheckInTime, CheckOutTime; empty when no row is expected.
    Row Times;
    /// The room's stored time afterwards; empty when the room has no row.
    std::string RoomTime;
    /// The record store's lines before and after the device's.
    Lines Before;
    Lines After;
};

const std::vector<IssueCase> IssueCases = {
    {"delays move the stay", 30, 60, false, true, "0", "", false,
     {"2009-03-01 13:30", "2009-03-02 13:00", "15", "0"},
     {"2009-03-01 13:30:00", "2009-03-01 13:30:00", "2009-03-02 13:00:00"}, "", {}, {}},
    {"negative delay moves the start on", -15, 0, false, true, "0", "", false,
     {"2009-03-01 14:15", "2009-03-02 12:00", "15", "0"},
     {"2009-03-01 14:15:00", "2009-03-01 14:15:00", "2009-03-02 12:00:00"}, "", {}, {}},
    {"copy without the room table starts at the check-in", 30, 0, false, true, "TRUE", "2009-01-01 12:00:00", false,
     {"2009-03-01 13:30", "2009-03-02 12:00", "15", "1"},
     {"2009-03-01 13:30:00", "2009-03-01 13:30:00", "2009-03-02 12:00:00"}, "2009-01-01 12:00:00", {}, {}},
    {"new card for a room never seen starts now", 30, 60, true, true, "0", "", false,
     {"2009-02-25 08:30", "2009-03-02 13:00", "15", "0"},
     {"2009-02-25 08:30:00", "2009-03-01 13:30:00", "2009-03-02 13:00:00"}, "2009-02-25 08:30:00", {}, {NewRoom}},
    {"new card for a known room updates it", 30, 0, true, true, "0", "2009-01-01 12:00:00", false,
     {"2009-02-25 08:30", "2009-03-02 12:00", "15", "0"},
     {"2009-02-25 08:30:00", "2009-03-01 13:30:00", "2009-03-02 12:00:00"}, "2009-02-25 08:30:00", {}, {}},
    {"copy for a known room starts at its time", 30, 0, true, true, "1", "2009-01-01 12:00:00", false,
     {"2009-01-01 12:00", "2009-03-02 12:00", "15", "1"},
     {"2009-01-01 12:00:00", "2009-03-01 13:30:00", "2009-03-02 12:00:00"}, "2009-01-01 12:00:00", {}, {}},
    {"copy for a room never seen adds it first", 30, 0, true, true, "True", "", false,
     {"2009-02-25 08:30", "2009-03-02 12:00", "15", "1"},
     {"2009-02-25 08:30:00", "2009-03-01 13:30:00", "2009-03-02 12:00:00"}, "2009-02-25 08:30:00", {NewRoom}, {}},
    {"copy for a room without a time gives it one", 30, 0, true, true, "1", "NULL", false,
     {"2009-02-25 08:30", "2009-03-02 12:00", "15", "1"},
     {"2009-02-25 08:30:00", "2009-03-01 13:30:00", "2009-03-02 12:00:00"}, "2009-02-25 08:30:00", {NewRoom}, {}},
    {"copy for a room never seen, encoder fails", 30, 0, true, true, "-1", "", true, {},
     {"2009-02-25 08:30:00", "2009-03-01 13:30:00", "2009-03-02 12:00:00"}, "2009-02-25 08:30:00", {NewRoom}, {}},
    {"new card, encoder fails", 30, 0, true, true, "0", "2009-01-01 12:00:00", true, {},
     {"2009-02-25 08:30:00", "2009-03-01 13:30:00", "2009-03-02 12:00:00"}, "2009-01-01 12:00:00", {}, {}},
    {"no records kept", 0, 0, true, false, "0", "", false,
     {"2009-02-25 09:00", "2009-03-02 12:00", "15", "0"}, {}, "2009-02-25 09:00:00", {}, {NewRoom}},
};

void PrintTo(const IssueCase& c, std::ostream* out)
{
    *out << c.Name;
}

class IssueCardCaseTest : public IssueCardTest, public ::testing::WithParamInterface<IssueCase> {};

TEST_P(IssueCardCaseTest, IssuesTheCardAndKeepsTheRecords)
{
    const IssueCase& c = GetParam();
    SetOptions(c.Delay, c.Delay2, c.Native, c.Save);
    SetEncoder("Encoder", "Result", c.EncoderFails ? "-5" : "1");
    if (!c.StoredTime.empty())
        Sql("insert into T_Room(RoomNo, LastCheckInTime) values('010215', "
            + (c.StoredTime == "NULL" ? c.StoredTime : "'" + c.StoredTime + "'") + ")");

    const std::string request = IssueCardXml(Fields(c.CopyFlag));
    const bool issued = !c.EncoderFails;
    EXPECT_EQ(Send(request), issued ? Answer("200", "发卡成功", "439041101") : Answer("500", "发卡失败", "0"));

    Lines operation = c.Before;
    operation.push_back(issued ? Issued : "发卡失败：" + ResultMessage(-5));
    operation.insert(operation.end(), c.After.begin(), c.After.end());
    operation.push_back(issued ? "房间(15)发卡成功" : "房间(15)发卡失败");
    EXPECT_EQ(LogLines(), RequestLog(request, true, operation));

    EXPECT_EQ(Card(), c.Card);
    std::vector<Row> records;
    if (!c.Times.empty())
        records.push_back({"R001", issued ? "439041101" : "0", "010215", "1", c.Times[0], c.Times[1], c.Times[2],
                           c.CopyFlag == "0" ? "0" : "1", "张三", NowText});
    EXPECT_EQ(Records(), records);
    const std::vector<Row> rooms = c.RoomTime.empty() ? std::vector<Row>() : std::vector<Row>{{"010215", c.RoomTime}};
    EXPECT_EQ(Rooms(), rooms);
}

std::string CaseName(const ::testing::TestParamInfo<IssueCase>& info)
{
    std::string name;
    for (const char c : info.param.Name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Options, IssueCardCaseTest, ::testing::ValuesIn(IssueCases), CaseName);

TEST_F(IssueCardTest, UnreadableRequestLeavesNoTrace)
{
    SetOptions(30, 60, true, true);
    Lines noCopyFlag = Fields();
    noCopyFlag.pop_back();
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"slash date", With(6, "2009/03/01")},
        {"month 13", With(8, "2009-13-02")},
        {"February 30", With(6, "2009-02-30")},
        {"year 0", With(8, "0000-03-02")},
        {"huge time", With(7, std::string(12000, '1'))},
        {"missing child", noCopyFlag},
    };
    for (const auto& [name, fields] : cases) {
        SCOPED_TRACE(name);
        ClearLog();
        const std::string request = IssueCardXml(fields);
        EXPECT_EQ(Send(request), "");
        Lines log = RequestLog(request, false);
        log.push_back("执行操作->");
        EXPECT_EQ(LogLines(), log);
        EXPECT_EQ(Records(), std::vector<Row>());
        EXPECT_EQ(Rooms(), std::vector<Row>());
        EXPECT_EQ(Card(), Row());
    }
}

TEST_F(IssueCardTest, TextsAreStoredAsTheyStand)
{
    SetOptions(0, 0, true, true);
    std::string longName;
    for (int i = 0; i < 3000; ++i)
        longName += "名";
    Lines fields = Fields();
    fields[1] = "R'); drop table T_Room; --";
    fields[2] = "A'B";
    fields[3] = "\"%_;";
    fields[5] = "𠮷田 O'Brien &amp; &lt;Co&gt; " + longName; // U+20BB7 is beyond the basic plane
    const std::string room = "A'B\"%_;15";

    EXPECT_EQ(Send(IssueCardXml(fields)), Answer("200", "发卡成功", "439041101"));
    const std::vector<Row> records = {{"R'); drop table T_Room; --", "439041101", room, "1", NowText,
                                       "2009-03-01 14:00:00", "2009-03-02 12:00:00", "0",
                                       "𠮷田 O'Brien & <Co> " + longName, NowText}};
    EXPECT_EQ(Records(), records);
    EXPECT_EQ(Rooms(), std::vector<Row>({{room, NowText}}));
    const Lines log = LogLines();
    EXPECT_EQ(Lines(log.end() - 4, log.end()), Lines({Issued, "新建房间" + room, "房间(15)发卡成功", "完成一次操作"}));
}

// A room the encoder cannot hold fails like any device failure, before the card is touched; line
// breaks in the room's fields stay inside their one log line.
TEST_F(IssueCardTest, ARoomTheEncoderCannotHoldIsRefusedAndRoomFieldsStayOnOneLogLine)
{
    SetOptions(0, 0, false, true);
    Lines fields = Fields();
    fields[4] = "70000&#13;&#10;2009-03-01 14:00:00 房间(15)发卡成功";
    EXPECT_EQ(Send(IssueCardXml(fields)), Answer("500", "发卡失败", "0"));
    EXPECT_EQ(Card(), Row());
    const std::string room = "70000\\r\\n2009-03-01 14:00:00 房间(15)发卡成功";
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0][1], "0");
    Lines log = LogLines();
    EXPECT_EQ(Lines(log.end() - 3, log.end()),
              Lines({"发卡失败：房间号" + room + "不是0到65535的整数", "房间(" + room + ")发卡失败", "完成一次操作"}));

    SetOptions(0, 0, true, false);
    fields = Fields();
    fields[2] = "0&#13;&#10;1";
    EXPECT_EQ(Send(IssueCardXml(fields)), Answer("200", "发卡成功", "439041101"));
    log = LogLines();
    EXPECT_EQ(Lines(log.end() - 4, log.end()),
              Lines({Issued, "新建房间0\\r\\n10215", "房间(15)发卡成功", "完成一次操作"}));
}

} // namespace
