// The FIAS link's key requests as card operations: KR, KD and KZ on the simulated encoder with a
// real record store, held against the XML requests for the same values; requests for other desks
// carried out over their XML ports on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "cards/DoorlockMessageHandler.h"
#include "fias/FiasDeskRequests.h"
#include "fias/FiasKeyHandler.h"
#include "store/LogFile.h"
#include "support/DeskPort.h"
#include "support/RecordingDoorlock.h"
#include "support/SimulatedDesk.h"
#include "support/SocketErrors.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

using Lines = std::vector<std::string>;
using Row = std::vector<std::string>;

constexpr const char* NowText = "2009-02-25 09:00:00";
/// What every answer carries for the clock of the tests.
constexpr const char* Stamp = "DA090225|TI090000|";

class FiasKeyTest : public SimulatedDeskTest {
protected:
    FiasKeyTest() : SimulatedDeskTest(NowText) {}

    /// The KA text for a request, carried out with this desk's settings.
    std::string Ka(const std::string& request, const TDeskRoute& desks = {})
    {
        TFiasKeyHandler handler(Context, 0.5, desks);
        return handler.Handle(*TFiasRecord::Parse(request)).Text();
    }
};

TEST_F(FiasKeyTest, AKeyRequestIssuesAsAnIssueCardRequestDoes)
{
    struct Case {
        const char* what;
        int delay, delay2;
        bool native;
        bool copy;
        const char* storedTime;
    };
    const Case cases[] = {
        {"delays, no room table", 30, 60, false, false, nullptr},
        {"new card, room table", 30, 0, true, false, "2009-01-01 12:00:00"},
        {"copy for a known room", 30, 0, true, true, "2009-01-01 12:00:00"},
        {"copy for a room never seen", 15, 0, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options->DelayMinutes = c.delay;
        Options->DelayMinutes2 = c.delay2;
        Options->UseNativeDoorlockDb = c.native;
        Options->SaveDoorlockRecord = true;
        const auto storeRoom = [&] {
            if (c.storedTime != nullptr)
                Sql("insert into T_Room(RoomNo, LastCheckInTime) values('15', '" + std::string(c.storedTime) + "')");
        };

        storeRoom();
        const std::string xml = "<R type=\"IssueCard\"><F/><F>R001</F><F/><F/><F>15</F><F>张三</F><F>2009-02-25</F>"
                                "<F>09:00:00</F><F>2009-03-02</F><F>12:00:00</F><F>"
                                + std::string(c.copy ? "1" : "0") + "</F></R>";
        ASSERT_TRUE(TDoorlockMessageHandler(Context).HandleRequest(xml));
        Trace byXml = Left();
        byXml.Log = FromDispatch(byXml.Log);
        ASSERT_EQ(byXml.Records.size(), 1u);

        Forget();
        storeRoom();
        EXPECT_EQ(Ka("KR|KC1|RN15|WSR001|GN张三|GD090302|DT12:00|KT" + std::string(c.copy ? "D" : "N") + "|G#7|"),
                  "KA|ASOK|KC1|WSR001|RN15|G#7|" + std::string(Stamp) + "CT发卡成功|$2439041101|");
        const Trace byLink = Left();
        EXPECT_EQ(byLink.Records, byXml.Records);
        EXPECT_EQ(byLink.Rooms, byXml.Rooms);
        EXPECT_EQ(byLink.Card, byXml.Card);
        EXPECT_EQ(byLink.Log, byXml.Log);
        Forget();
    }
}

TEST_F(FiasKeyTest, AnswersSayWhatHappened)
{
    Options->SaveDoorlockRecord = true;
    const std::string unreadable = Device->GetResultMessage(-5);
    struct Case {
        const char* what;
        const char* encoderResult;
        std::string request;
        std::string answer;
        /// Rows written, and the log after "执行操作->".
        size_t rows;
        Lines log;
    };
    const Case cases[] = {
        {"a field missing: nothing done", "1", "KR|RN15|WS9|", "KA|ASUR|WS9|RN15|" + std::string(Stamp) + "CT缺少字段 GD|", 0,
         {}},
        {"a room the encoder cannot hold", "1", "KR|RN15A|GD090302|",
         "KA|ASUR|RN15A|" + std::string(Stamp) + "CT发卡失败：房间号15A不是0到65535的整数|", 1,
         {"发卡失败：房间号15A不是0到65535的整数", "房间(15A)发卡失败", "完成一次操作"}},
        {"the encoder fails", "-5", "KR|RN15|GD090302|K#2|",
         "KA|ASUR|RN15|" + std::string(Stamp) + "CT发卡失败：" + unreadable + "|", 1,
         {"发卡失败：" + unreadable, "房间(15)发卡失败", "完成一次操作"}},
        {"several keys", "1", "KR|RN15|GD090302|K#3|",
         "KA|ASOK|RN15|" + std::string(Stamp) + "CT发卡成功，共 3 张|$2439041101|", 3,
         {"发卡成功,卡号为:1A2B3C4D,439041101", "房间(15)发卡成功", "发卡成功,卡号为:1A2B3C4D,439041101",
          "房间(15)发卡成功", "发卡成功,卡号为:1A2B3C4D,439041101", "房间(15)发卡成功", "完成一次操作"}},
        {"erase", "1", "KD|KC|WS3|", "KA|ASOK|KC|WS3|" + std::string(Stamp) + "CT注销卡成功|", 0,
         {"销卡成功", "注销卡成功", "完成一次操作"}},
        {"erase fails", "-5", "KD|", "KA|ASUR|" + std::string(Stamp) + "CT注销卡失败：" + unreadable + "|", 0,
         {"销卡失败：" + unreadable, "注销卡失败", "完成一次操作"}},
        {"read a blank card", "1", "KZ|RN99|", "KA|ASOK|" + std::string(Stamp) + "CT读卡成功|$2439041101|", 0,
         {"读卡成功,卡号为:1A2B3C4D,439041101", "读卡成功，卡号为：439041101", "完成一次操作"}},
        {"read fails", "-5", "KZ|", "KA|ASUR|" + std::string(Stamp) + "CT读卡失败：" + unreadable + "|", 0,
         {"读卡失败：" + unreadable, "读卡失败", "完成一次操作"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        SetEncoder("Encoder", "Result", c.encoderResult);
        EXPECT_EQ(Ka(c.request), c.answer);
        EXPECT_EQ(Left().Records.size(), c.rows);
        Lines log{"执行操作->"};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(Left().Log, log);
    }
    // The keys after the first of a KR go out as copies of the first key's stay.
    Forget();
    SetEncoder("Encoder", "Result", "1");
    Ka("KR|RN15|GD090302|K#3|");
    EXPECT_EQ(Sql("select IsCopy, CheckOutTime from T_IssueCardRecord order by Id"),
              (std::vector<Row>{{"0", "2009-03-02 12:00:00"}, {"1", "2009-03-02 12:00:00"}, {"1", "2009-03-02 12:00:00"}}));
}

// A stay that ends before it starts makes no card: refused before the encoder, with no row (the
// clock stands at 2009-02-25 09:00).
TEST_F(FiasKeyTest, AStayThatEndsBeforeItStartsIsRefusedBeforeTheEncoder)
{
    Options->SaveDoorlockRecord = true;
    const char* const requests[] = {
        "KR|RN15|GD090224|",          // ended yesterday
        "KR|RN15|GD090225|DT0800|",   // ended an hour ago
        "KR|RN15|GA090228|GD090227|", // leaves before a later arrival
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        Forget();
        EXPECT_EQ(Ka(request), "KA|ASUR|RN15|" + std::string(Stamp) + "CT离店时间早于入住时间|");
        const Trace left = Left();
        EXPECT_TRUE(left.Records.empty());
        EXPECT_EQ(left.Card[0], "1") << "the card was written";
    }
    // Ending as it starts is a stay.
    EXPECT_NE(Ka("KR|RN15|GD090225|DT0900|").find("ASOK"), std::string::npos);
}

TEST_F(FiasKeyTest, AReadDescribesTheCard)
{
    SetEncoder("Card", "Blank", "0");
    SetEncoder("Card", "Room", "301");
    SetEncoder("Card", "Start", "2009-02-25 08:30");
    SetEncoder("Card", "End", "2009-03-02 12:00");
    SetEncoder("Card", "Copy", "1");
    // RN is the card's, not the request's.
    EXPECT_EQ(Ka("KZ|KC|RN15|WS4|G#16400|"), "KA|ASOK|KC|WS4|RN301|G#16400|GA090225|GD090302|DT12:00|KTD|"
                                              + std::string(Stamp) + "CT读卡成功|$2439041101|");
}

TEST_F(FiasKeyTest, KeysMadeBeforeAFailureAreCounted)
{
    const auto device = std::make_shared<RecordingDoorlock>();
    device->DuringIssue = [&device] { device->Succeeds = device->Issues.size() < 3; };
    Context.Device = device;
    EXPECT_EQ(Ka("KR|RN15|GD090302|K#4|KTD|"),
              "KA|ASUR|RN15|" + std::string(Stamp) + "CT发卡失败（已制卡 2 张）|$2439041101|");
    ASSERT_EQ(device->Issues.size(), 3u);
    for (const RecordingDoorlock::Issue& issue : device->Issues)
        EXPECT_TRUE(issue.IsCopy);
    // No device at all: every operation fails, with nothing more to say.
    Context.Device = nullptr;
    EXPECT_EQ(Ka("KD|"), "KA|ASUR|" + std::string(Stamp) + "CT注销卡失败|");
}

TEST_F(FiasKeyTest, AnUnknownKeyCoderIsRefusedUntouched)
{
    const TDeskRoute desks(std::string("1"), ParseDeskList("2=127.0.0.1:1"));
    EXPECT_EQ(Ka("KR|KC3|RN15|GD090302|", desks), "KA|ASUR|KC3|RN15|" + std::string(Stamp) + "CT编码器 3 不属于本机，也不在 Desks 中|");
    EXPECT_EQ(Left().Log, Lines{});
    EXPECT_EQ(Left().Card[0], "1");
    // This desk's own number, or none, is served here.
    for (const char* request : {"KD|KC1|", "KD|"})
        EXPECT_EQ(Ka(request, desks).substr(0, 7), "KA|ASOK") << request;
}

TEST_F(FiasKeyTest, RequestsForAnotherDeskAreCarriedOutThere)
{
    // The other desk: the XML handler on a device of its own, with a log of its own.
    TempDir otherDir;
    TCardContext other;
    const auto otherDevice = std::make_shared<RecordingDoorlock>();
    other.Device = otherDevice;
    other.Log = std::make_shared<TLogFile>(otherDir.File("other.LOG"));
    other.Options = Options;
    DeskPort port([&other](const std::string& request) { return TDoorlockMessageHandler(other).HandleRequest(request); });
    const TDeskRoute desks(std::string("1"), {port.Desk("2")});

    EXPECT_EQ(Ka("KR|KC2|RN15|WSR7|GN李<四>|GD090302|K#2|", desks),
              "KA|ASOK|KC2|WSR7|RN15|" + std::string(Stamp) + "CT发卡成功，共 2 张|$2439041101|");
    ASSERT_EQ(otherDevice->Issues.size(), 2u);
    for (size_t key = 0; key < 2; ++key) {
        const RecordingDoorlock::Issue& issue = otherDevice->Issues[key];
        EXPECT_EQ(issue.RegisterId + "/" + issue.BuildingCode + "/" + issue.FloorCode + "/" + issue.RoomCode + "/"
                      + issue.GuestName,
                  "R7///15/李<四>");
        EXPECT_EQ(FormatDateTime(issue.StartTime), NowText);
        EXPECT_EQ(FormatDateTime(issue.EndTime), "2009-03-02 12:00:00");
        EXPECT_EQ(issue.IsCopy, key == 1);
    }
    // A read there gives only the card number.
    EXPECT_EQ(Ka("KZ|KC2|RN15|", desks), "KA|ASOK|KC2|" + std::string(Stamp) + "CT读卡成功|$2439041101|");
    EXPECT_EQ(Ka("KD|KC2|", desks), "KA|ASOK|KC2|" + std::string(Stamp) + "CT注销卡成功|");
    EXPECT_EQ(otherDevice->Calls, (Lines{"IssueCard", "IssueCard", "ReadCard", "EraseCard"}));
    // This desk did nothing but say where the requests went.
    EXPECT_EQ(Left().Log, Lines(3, "转交发卡台 2（127.0.0.1:" + std::to_string(port.Port) + "）处理"));

    otherDevice->Succeeds = false;
    EXPECT_EQ(Ka("KR|KC2|RN15|GD090302|", desks),
              "KA|ASUR|KC2|RN15|" + std::string(Stamp) + "CT发卡失败：发卡台 2（127.0.0.1:" + std::to_string(port.Port) + "）|");
}

TEST_F(FiasKeyTest, ADeskThatDoesNotAnswerIsNamedWithTheReason)
{
    DeskPort unanswered([](const std::string&) { return std::nullopt; });
    DeskPort garbled([](const std::string&) { return std::string("<DoorResponse><ResultCode>2"); });
    DeskPort silent([](const std::string&) { return std::nullopt; });
    silent.Silent = true;
    uint16_t closedPort = 0;
    {
        DeskPort gone([](const std::string&) { return std::nullopt; });
        closedPort = gone.Port;
    }
    const std::string name = "发卡台 2（127.0.0.1:";
    const std::pair<uint16_t, std::string> cases[] = {
        {unanswered.Port, "没有应答就断开了连接"},
        {garbled.Port, "的应答无法识别"},
        {silent.Port, "0.200 秒内没有应答"},
        {closedPort, "无法连接：" + SocketErrorText(ConnectionRefused)},
    };
    for (const auto& [port, why] : cases) {
        TFiasKeyHandler handler(Context, 0.5, TDeskRoute(std::nullopt, {{"2", "127.0.0.1", port}}),
                                std::chrono::milliseconds(200));
        EXPECT_EQ(handler.Handle(*TFiasRecord::Parse("KD|KC2|")).Text(),
                  "KA|ASUR|KC2|" + std::string(Stamp) + "CT注销卡失败：" + name + std::to_string(port) + "）" + why + "|");
    }
}

TEST(FiasDeskOutcome, ReadsTheDesksAnswers)
{
    const TDesk desk{"2", "::1", 8886};
    const auto answer = [](const char* code, const char* cardNo) {
        return TDeskReply{"<DoorResponse><RequestID></RequestID><ResultCode>" + std::string(code)
                              + "</ResultCode><ResultMessage>x</ResultMessage><CardNo>" + cardNo
                              + "</CardNo></DoorResponse>",
                          ""};
    };
    struct Case {
        const char* type;
        int keys;
        std::vector<TDeskReply> replies;
        bool ok;
        std::string clearText;
        std::optional<int64_t> cardNo;
    };
    const Case cases[] = {
        {"KR", 2, {answer("200", "11"), answer("200", "12")}, true, "发卡成功，共 2 张", 12},
        {"KR", 3, {answer("200", "11"), answer("500", "0")}, false, "发卡失败：发卡台 2（[::1]:8886）（已制卡 1 张）", 11},
        {"KR", 1, {answer("200", "-")}, false, "发卡失败：发卡台 2（[::1]:8886）的应答无法识别", std::nullopt},
        {"KR", 1, {{std::nullopt, "10 秒内没有应答"}}, false, "发卡失败：发卡台 2（[::1]:8886）10 秒内没有应答", std::nullopt},
        {"KZ", 1, {answer("200", "-9")}, true, "读卡成功", -9},
        {"KZ", 1, {answer("500", "0")}, false, "读卡失败：发卡台 2（[::1]:8886）", std::nullopt},
        {"KD", 1, {answer("200", "0")}, true, "注销卡成功", std::nullopt},
        {"KD", 1, {{"not xml", ""}}, false, "注销卡失败：发卡台 2（[::1]:8886）的应答无法识别", std::nullopt},
    };
    for (const Case& c : cases) {
        const TFiasOutcome outcome = DeskOutcome(c.type, c.keys, c.replies, desk);
        EXPECT_EQ(outcome.Ok, c.ok) << c.clearText;
        EXPECT_EQ(outcome.ClearText, c.clearText);
        EXPECT_EQ(outcome.CardNo, c.cardNo) << c.clearText;
        EXPECT_FALSE(outcome.Card);
    }
}

TEST(DeskRoute, ReadsTheListAndRoutesByEncoderId)
{
    const std::vector<TDesk> desks = ParseDeskList(" 2=10.0.0.2:8886 ,3 = desk3.local:9000,4=[::1]:1");
    ASSERT_EQ(desks.size(), 3u);
    EXPECT_EQ(desks[1].Id + " " + desks[1].Host + " " + std::to_string(desks[1].Port), "3 desk3.local 9000");
    EXPECT_EQ(desks[2].Host, "::1");
    EXPECT_EQ(desks[2].Address(), "[::1]:1");
    EXPECT_TRUE(ParseDeskList(" ").empty());
    for (const char* bad : {"2", "2=host", "=h:1", "2=:1", "2=h:0", "2=h:65536", "2=h:x", "2=::1:80", "2=h:1,,3=h:2",
                            "2=h:1,2=g:2"})
        EXPECT_THROW(ParseDeskList(bad), std::invalid_argument) << bad;

    using W = TDeskRoute::TWhere;
    const TDeskRoute mine(std::string("1"), desks);
    const TDeskRoute any(std::nullopt, desks);
    const std::tuple<std::optional<std::string>, W, W> cases[] = {
        {std::nullopt, W::Here, W::Here}, {"1", W::Here, W::Here}, {"3", W::Desk, W::Desk}, {"9", W::Unknown, W::Here}};
    for (const auto& [keyCoder, withOwn, withoutOwn] : cases) {
        EXPECT_EQ(mine.Route(keyCoder).Where, withOwn) << keyCoder.value_or("none");
        EXPECT_EQ(any.Route(keyCoder).Where, withoutOwn) << keyCoder.value_or("none");
    }
    EXPECT_EQ(mine.Route("3").Desk->Host, "desk3.local");
}

} // namespace
