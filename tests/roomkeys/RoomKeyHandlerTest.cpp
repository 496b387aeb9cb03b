// The API's key requests as card operations: each key type on the simulated encoder with a real
// record store, held against the XML requests for the same values; what each answer says; requests
// for other desks carried out over their XML ports on loopback.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/Clock.h"
#include "cards/DoorlockMessageHandler.h"
#include "cards/XmlText.h"
#include "net/WakeEvent.h"
#include "roomkeys/RoomKeyHandler.h"
#include "store/LogFile.h"
#include "support/DeskPort.h"
#include "support/RecordingDoorlock.h"
#include "support/SimulatedDesk.h"
#include "support/SocketErrors.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using Lines = std::vector<std::string>;
using Row = std::vector<std::string>;

constexpr const char* NowText = "2026-11-03 10:00:00";
constexpr const char* CardNo = "439041101";

/// A New key for room 301 from 14:00 today to noon in two days, as the PMS sends it.
json NewKey()
{
    return {{"keyType", "New"},
            {"encoderTerminal", "FD1"},
            {"encoderId", "1"},
            {"roomKeyType", "HardKey"},
            {"keyUserType", "Guest"},
            {"keyRequestTime", "2026-11-03T09:59:58"},
            {"roomId", "301"},
            {"keyValidityStart", "2026-11-03T14:00:00"},
            {"keyValidityEnd", "2026-11-05T12:00:00"},
            {"userId", "clerk7"}};
}

json Changed(json body, const json& changes)
{
    for (const auto& [name, value] : changes.items())
        if (value.is_discarded())
            body.erase(name);
        else
            body[name] = value;
    return body;
}

/// Every field the PMS reads, each of its type: the answer is no use to it otherwise.
void ExpectEveryField(const json& answer)
{
    const char* const texts[] = {"responseCode",   "responseText",   "roomId",      "encoderTerminal",
                                 "encoderId",      "roomKeyType",    "keyUserType", "keyValidityStart",
                                 "keyValidityEnd", "keyCreationTime"};
    for (const char* name : texts)
        EXPECT_TRUE(answer.contains(name) && answer[name].is_string()) << name << " in " << answer.dump();
    EXPECT_TRUE(answer.contains("noOfKeys") && answer["noOfKeys"].is_number_integer()) << answer.dump();
    ASSERT_TRUE(answer.contains("keyTrack") && answer["keyTrack"].is_array()) << answer.dump();
    for (const json& track : answer["keyTrack"])
        EXPECT_TRUE(track.size() == 1 && track.contains("keyTrack2") && track["keyTrack2"].is_string())
            << answer.dump();
    EXPECT_EQ(answer.size(), 12u) << answer.dump();
}

json Track(std::vector<std::string> cardNos)
{
    json tracks = json::array();
    for (const std::string& cardNo : cardNos)
        tracks.push_back({{"keyTrack2", cardNo}});
    return tracks;
}

class RoomKeyTest : public SimulatedDeskTest {
protected:
    RoomKeyTest() : SimulatedDeskTest(NowText) {}

    void SetUp() override
    {
        SimulatedDeskTest::SetUp();
        Options->SaveDoorlockRecord = true;
    }

    /// The answer to `body`, carried out by a handler of this desk (encoder id 1 unless told).
    json Answer(const json& body, std::optional<std::string> encoderId = "1", std::vector<TDesk> desks = {},
                std::chrono::milliseconds deskBound = 10s, const TWakeEvent* stop = nullptr)
    {
        const TRoomKeyHandler handler(Context, std::move(encoderId), std::move(desks));
        const json answer = json::parse(handler.Handle(ReadRoomKeyRequest(body.dump()), Note, deskBound, stop));
        ExpectEveryField(answer);
        return answer;
    }

    TRequestNote Note;
};

TEST_F(RoomKeyTest, KeysAreIssuedAsAnIssueCardRequestIssuesThem)
{
    struct Case {
        const char* keyType;
        bool copy;
        /// The guest's name, when the body carries one.
        const char* guest;
    };
    const Case cases[] = {
        {"New", false, nullptr},
        {"Lost", false, "张三"},
        {"Duplicate", true, nullptr},
        {"ReEncode", true, "李<四>"},
    };
    Options->DelayMinutes = 30;
    Options->UseNativeDoorlockDb = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyType);
        const std::string guest = c.guest ? c.guest : "";
        const auto storeRoom = [&] {
            Sql("insert into T_Room(RoomNo, LastCheckInTime) values('301', '2026-11-01 12:00:00')");
        };

        storeRoom();
        const std::string xml = "<R type=\"IssueCard\"><F/><F>FD1</F><F/><F/><F>301</F><F>" + XmlText(guest)
                                + "</F><F>2026-11-03</F><F>14:00:00</F><F>2026-11-05</F><F>12:00:00</F><F>"
                                + std::string(c.copy ? "1" : "0") + "</F></R>";
        ASSERT_TRUE(TDoorlockMessageHandler(Context).HandleRequest(xml));
        Trace byXml = Left();
        byXml.Log = FromDispatch(byXml.Log);
        ASSERT_EQ(byXml.Records.size(), 1u);

        Forget();
        storeRoom();
        json body = Changed(NewKey(), {{"keyType", c.keyType}});
        if (c.guest)
            body["guestName"] = c.guest;
        EXPECT_EQ(Answer(body), (json{{"responseCode", "OK"},
                                      {"responseText", "发卡成功"},
                                      {"roomId", "301"},
                                      {"encoderTerminal", "FD1"},
                                      {"encoderId", "1"},
                                      {"roomKeyType", "HardKey"},
                                      {"keyUserType", "Guest"},
                                      {"keyValidityStart", "2026-11-03T14:00:00"},
                                      {"keyValidityEnd", "2026-11-05T12:00:00"},
                                      {"keyCreationTime", "2026-11-03T10:00:00"},
                                      {"noOfKeys", 1},
                                      {"keyTrack", Track({CardNo})}}));
        const Trace byApi = Left();
        EXPECT_EQ(byApi.Records, byXml.Records);
        EXPECT_EQ(byApi.Rooms, byXml.Rooms);
        EXPECT_EQ(byApi.Card, byXml.Card);
        EXPECT_EQ(byApi.Log, byXml.Log);
        EXPECT_EQ(byApi.Records[0][0], "FD1") << "RegisterId is the terminal";
        EXPECT_EQ(byApi.Records[0][8], guest) << "the guest is not userId";
        EXPECT_EQ(Note.Source, TRequestSource::RoomKeys);
        EXPECT_EQ(Note.Type + "/" + Note.Room + "/" + Note.Result, std::string(c.keyType) + "/301/OK");
        Forget();
    }
}

TEST_F(RoomKeyTest, SeveralKeysAreCopiesOfTheFirstAndAFailureCountsTheMadeOnes)
{
    json answer = Answer(Changed(NewKey(), {{"noOfKeys", 2}}));
    EXPECT_EQ(answer["responseText"], "发卡成功，共 2 张");
    EXPECT_EQ(answer["noOfKeys"], 2);
    EXPECT_EQ(answer["keyTrack"], Track({CardNo, CardNo}));
    EXPECT_EQ(Sql("select IsCopy, CheckInTime, CheckOutTime from T_IssueCardRecord order by Id"),
              (std::vector<Row>{{"0", "2026-11-03 14:00:00", "2026-11-05 12:00:00"},
                                {"1", "2026-11-03 14:00:00", "2026-11-05 12:00:00"}}));

    const auto device = std::make_shared<RecordingDoorlock>();
    device->CardNo = 77;
    device->DuringIssue = [&device] { device->Succeeds = device->Issues.size() < 3; };
    Context.Device = device;
    answer = Answer(Changed(NewKey(), {{"noOfKeys", 4}, {"keyType", "Duplicate"}}));
    EXPECT_EQ(answer["responseCode"], "UR");
    EXPECT_EQ(answer["responseText"], "发卡失败（已制卡 2 张）");
    EXPECT_EQ(answer["noOfKeys"], 2);
    EXPECT_EQ(answer["keyTrack"], Track({"77", "77"}));
    ASSERT_EQ(device->Issues.size(), 3u);
    for (const RecordingDoorlock::Issue& issue : device->Issues)
        EXPECT_TRUE(issue.IsCopy);
    // The card taken away after the first key: a retry would cut that one again, so no RY.
    device->Issues.clear();
    device->Succeeds = true;
    device->NoCard = true;
    device->DuringIssue = [&device] { device->Succeeds = device->Issues.size() < 2; };
    answer = Answer(Changed(NewKey(), {{"noOfKeys", 2}}));
    EXPECT_EQ(answer["responseCode"], "UR");
    EXPECT_EQ(answer["noOfKeys"], 1);
    device->Issues.clear();
    device->DuringIssue = {};
    device->Succeeds = false;
    EXPECT_EQ(Answer(Changed(NewKey(), {{"noOfKeys", 2}}))["responseCode"], "RY");
}

TEST_F(RoomKeyTest, TheStayStartsNowUnlessItStartsLater)
{
    const std::string utcNoon = FormatDateTime(*Clock::LocalFromUtc(*ParseDateTime("2026-11-05 04:00:00")));
    const struct {
        json start;
        json end;
        const char* checkIn;
        std::string checkOut;
    } cases[] = {
        {json::value_t::discarded, "2026-11-05T12:00:00", NowText, "2026-11-05 12:00:00"},
        {"2026-11-02T14:00:00", "2026-11-05T12:00:00", NowText, "2026-11-05 12:00:00"},
        {"2026-11-03T10:00:00.5", "2026-11-03T10:00:00.5", "2026-11-03 10:00:00", "2026-11-03 10:00:00"},
        {"2026-11-04T08:15:00", "2026-11-05T12:00:00+08:00", "2026-11-04 08:15:00", utcNoon},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.dump() + " " + c.end.dump());
        Forget();
        const json answer = Answer(Changed(NewKey(), {{"keyValidityStart", c.start}, {"keyValidityEnd", c.end}}));
        EXPECT_EQ(answer["responseCode"], "OK") << answer["responseText"];
        EXPECT_EQ(Sql("select CheckInTime, CheckOutTime from T_IssueCardRecord"),
                  (std::vector<Row>{{c.checkIn, c.checkOut}}));
        std::string start = c.checkIn, end = c.checkOut;
        start[10] = end[10] = 'T';
        EXPECT_EQ(answer["keyValidityStart"].get<std::string>() + " " + answer["keyValidityEnd"].get<std::string>(),
                  start + " " + end);
    }
}

TEST_F(RoomKeyTest, ReadDescribesTheCardAndRemoveErasesIt)
{
    SetEncoder("Card", "Blank", "0");
    SetEncoder("Card", "Room", "302");
    SetEncoder("Card", "Start", "2026-11-02 08:30");
    SetEncoder("Card", "End", "2026-11-04 12:00");
    SetEncoder("Card", "Copy", "1");
    // The room and stay are the card's, not the request's.
    const json read = Answer(Changed(NewKey(), {{"keyType", "Read"}, {"noOfKeys", 0}}));
    EXPECT_EQ(read["responseCode"], "OK");
    EXPECT_EQ(read["responseText"], "读卡成功");
    EXPECT_EQ(read["roomId"], "302");
    EXPECT_EQ(read["keyValidityStart"], "2026-11-02T08:30:00");
    EXPECT_EQ(read["keyValidityEnd"], "2026-11-04T12:00:00");
    EXPECT_EQ(read["noOfKeys"], 1);
    EXPECT_EQ(read["keyTrack"], Track({CardNo}));
    EXPECT_EQ(Left().Log, (Lines{"执行操作->", "读卡成功,卡号为:1A2B3C4D,439041101", "读卡成功，卡号为：439041101",
                                 "完成一次操作"}));

    Forget();
    SetEncoder("Card", "Blank", "0");
    const json removed = Answer(Changed(NewKey(), {{"keyType", "Remove"}}));
    EXPECT_EQ(removed["responseCode"], "OK");
    EXPECT_EQ(removed["responseText"], "注销卡成功");
    EXPECT_EQ(removed["keyTrack"], json::array());
    EXPECT_EQ(Left().Card[0], "1") << "the card is blank";
    EXPECT_EQ(Left().Log, (Lines{"执行操作->", "销卡成功", "注销卡成功", "完成一次操作"}));
    EXPECT_EQ(Note.Type + "/" + Note.Result, "Remove/OK");

    // A blank card opens no room.
    const json blank = Answer(Changed(NewKey(), {{"keyType", "Read"}}));
    EXPECT_EQ(blank["responseText"], "读卡成功：空白卡");
    EXPECT_EQ(blank["roomId"], "");
    EXPECT_EQ(blank["keyTrack"], Track({CardNo}));
    EXPECT_TRUE(Left().Records.empty());
}

TEST_F(RoomKeyTest, AnswersSayWhatHappened)
{
    const std::string unreadable = Device->GetResultMessage(-5);
    const std::string noCard = Device->GetResultMessage(-1);
    ASSERT_FALSE(noCard.empty());
    const json absent = json::value_t::discarded;
    const std::string unsupported = "：本编码器不支持（not supported by this encoder）";
    struct Case {
        json changes;
        /// The encoder's scripted result, and whether a card lies on it.
        const char* result;
        bool present;
        const char* code;
        std::string text;
        /// Rows written, and the log after "执行操作->".
        size_t rows;
        Lines log;
    };
    const Case cases[] = {
        // Refused before the encoder: nothing done.
        {{{"keyType", "OneShot"}}, "1", true, "UR", "keyType OneShot" + unsupported, 0, {}},
        {{{"keyType", "ModifyStay"}}, "1", true, "UR", "keyType ModifyStay" + unsupported, 0, {}},
        {{{"keyType", "RoomMove"}}, "1", true, "UR", "keyType RoomMove" + unsupported, 0, {}},
        {{{"keyType", "new"}}, "1", true, "UR", "keyType new" + unsupported, 0, {}},
        {{{"keyType", "Read"}, {"roomKeyType", "MobileKey"}},
         "1",
         true,
         "UR",
         "roomKeyType MobileKey" + unsupported,
         0,
         {}},
        {{{"keyType", "Read"}, {"keyRequestTime", "now\n"}},
         "1",
         true,
         "UR",
         "keyRequestTime 不是 ISO 8601 日期时间：now\\n",
         0,
         {}},
        {{{"roomId", absent}}, "1", true, "UR", "缺少 roomId", 0, {}},
        {{{"roomId", ""}}, "1", true, "UR", "缺少 roomId", 0, {}},
        {{{"keyValidityEnd", absent}}, "1", true, "UR", "缺少 keyValidityEnd", 0, {}},
        {{{"keyValidityEnd", "2026-11-05"}},
         "1",
         true,
         "UR",
         "keyValidityEnd 不是 ISO 8601 日期时间：2026-11-05",
         0,
         {}},
        {{{"keyValidityStart", "soon"}}, "1", true, "UR", "keyValidityStart 不是 ISO 8601 日期时间：soon", 0, {}},
        {{{"keyValidityStart", absent}, {"keyValidityEnd", "2026-11-03T09:59:00"}},
         "1",
         true,
         "UR",
         "keyValidityEnd 2026-11-03 09:59:00 早于开始时间 2026-11-03 10:00:00",
         0,
         {}},
        {{{"keyValidityEnd", "2026-11-03T13:00:00"}},
         "1",
         true,
         "UR",
         "keyValidityEnd 2026-11-03 13:00:00 早于开始时间 2026-11-03 14:00:00",
         0,
         {}},
        {{{"noOfKeys", 0}}, "1", true, "UR", "noOfKeys 应为 1 到 9，收到 0", 0, {}},
        {{{"noOfKeys", 10}}, "1", true, "UR", "noOfKeys 应为 1 到 9，收到 10", 0, {}},
        {{{"additionalRooms", {{{"roomId", "302"}}}}},
         "1",
         true,
         "UR",
         "additionalRooms：本编码器的卡只开 roomId 一个房间",
         0,
         {}},
        // The encoder's own answers.
        {{{"roomId", "30A"}},
         "1",
         true,
         "UR",
         "发卡失败：房间号30A不是0到65535的整数",
         1,
         {"发卡失败：房间号30A不是0到65535的整数", "房间(30A)发卡失败", "完成一次操作"}},
        {{},
         "-5",
         true,
         "UR",
         "发卡失败：" + unreadable,
         1,
         {"发卡失败：" + unreadable, "房间(301)发卡失败", "完成一次操作"}},
        {{{"keyType", "Read"}},
         "-5",
         true,
         "UR",
         "读卡失败：" + unreadable,
         0,
         {"读卡失败：" + unreadable, "读卡失败", "完成一次操作"}},
        {{{"keyType", "Remove"}},
         "-5",
         true,
         "UR",
         "注销卡失败：" + unreadable,
         0,
         {"销卡失败：" + unreadable, "注销卡失败", "完成一次操作"}},
        // No card on the encoder: worth a retry once one is placed.
        {{}, "1", false, "RY", "发卡失败：" + noCard, 1, {"发卡失败：" + noCard, "房间(301)发卡失败", "完成一次操作"}},
        {{{"keyType", "Read"}},
         "1",
         false,
         "RY",
         "读卡失败：" + noCard,
         0,
         {"读卡失败：" + noCard, "读卡失败", "完成一次操作"}},
        {{{"keyType", "Remove"}},
         "1",
         false,
         "RY",
         "注销卡失败：" + noCard,
         0,
         {"销卡失败：" + noCard, "注销卡失败", "完成一次操作"}},
        // Right after a missing card, a failure of another kind is not one.
        {{{"roomId", "30A"}}, "1", true, "UR", "发卡失败：房间号30A不是0到65535的整数", 1,
         {"发卡失败：房间号30A不是0到65535的整数", "房间(30A)发卡失败", "完成一次操作"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes.dump() + " " + c.result + (c.present ? "" : " no card"));
        Forget();
        SetEncoder("Encoder", "Result", c.result);
        SetEncoder("Card", "Present", c.present ? "1" : "0");
        const json answer = Answer(Changed(NewKey(), c.changes));
        EXPECT_EQ(answer["responseCode"], c.code);
        EXPECT_EQ(answer["responseText"], c.text);
        EXPECT_EQ(answer["noOfKeys"], 0);
        EXPECT_EQ(answer["keyTrack"], json::array());
        EXPECT_EQ(Note.Result, c.code);
        const Trace left = Left();
        EXPECT_EQ(left.Records.size(), c.rows);
        Lines log{"执行操作->"};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(left.Log, log);
        EXPECT_EQ(left.Card[0], "1") << "a card was written";
    }
    // A failed attempt's row is the one an XML request leaves: the card number 0.
    Forget();
    SetEncoder("Encoder", "Result", "-5");
    Answer(NewKey());
    EXPECT_EQ(Sql("select CardNo, RoomNo from T_IssueCardRecord"), (std::vector<Row>{{"0", "301"}}));
}

TEST_F(RoomKeyTest, TheRequestIsEchoedAndBusyDrivesNothing)
{
    const json body = Changed(NewKey(), {{"encoderTerminal", "T9"}, {"keyUserType", "Staff"}, {"roomId", "0301"}});
    const TRoomKeyHandler handler(Context, std::string("1"), {});
    const json busy = json::parse(handler.Busy(ReadRoomKeyRequest(body.dump())));
    ExpectEveryField(busy);
    EXPECT_EQ(busy, (json{{"responseCode", "BY"},
                          {"responseText", "编码器忙，请稍后再试"},
                          {"roomId", "0301"},
                          {"encoderTerminal", "T9"},
                          {"encoderId", "1"},
                          {"roomKeyType", "HardKey"},
                          {"keyUserType", "Staff"},
                          {"keyValidityStart", "2026-11-03T14:00:00"},
                          {"keyValidityEnd", "2026-11-05T12:00:00"},
                          {"keyCreationTime", "2026-11-03T10:00:00"},
                          {"noOfKeys", 0},
                          {"keyTrack", json::array()}}));
    EXPECT_EQ(Left().Log, Lines{});
    EXPECT_EQ(Left().Card[0], "1");
    // Times sent with an offset come back as local time; one that does not read, as sent.
    const std::string local = FormatDateTime(*Clock::LocalFromUtc(*ParseDateTime("2026-11-05 04:00:00")));
    const json converted = Answer(
        Changed(body, {{"keyType", "OneShot"}, {"keyValidityStart", "soon"}, {"keyValidityEnd", "2026-11-05T04:00Z"}}));
    EXPECT_EQ(converted["keyValidityStart"], "soon");
    EXPECT_EQ(converted["keyValidityEnd"], local.substr(0, 10) + "T" + local.substr(11));
    EXPECT_EQ(converted["roomId"], "0301");
}

TEST_F(RoomKeyTest, AnEncoderIdNeitherThisDesksNorListedIsRefusedUntouched)
{
    const std::vector<TDesk> desks = ParseDeskList("2=127.0.0.1:1");
    const json answer = Answer(Changed(NewKey(), {{"encoderId", "3"}}), "1", desks);
    EXPECT_EQ(answer["responseCode"], "UR");
    EXPECT_EQ(answer["responseText"], "编码器 3 不属于本机，也不在 Desks 中");
    EXPECT_EQ(answer["encoderId"], "3");
    EXPECT_EQ(Left().Log, Lines{});
    EXPECT_EQ(Left().Card[0], "1");
    // This desk's own id, an empty one, and any id when this desk has none, are served here.
    const struct {
        std::optional<std::string> own;
        const char* asked;
    } here[] = {{"1", "1"}, {"1", ""}, {std::nullopt, "3"}};
    for (const auto& c : here) {
        const TRoomKeyHandler handler(Context, c.own, desks);
        const TRoomKeyRequest request = ReadRoomKeyRequest(Changed(NewKey(), {{"encoderId", c.asked}}).dump());
        EXPECT_FALSE(handler.AtAnotherDesk(request)) << c.asked;
        EXPECT_EQ(
            Answer(Changed(NewKey(), {{"encoderId", c.asked}, {"keyType", "Remove"}}), c.own, desks)["responseCode"],
            "OK")
            << c.asked;
    }
    EXPECT_TRUE(TRoomKeyHandler(Context, std::string("1"), desks)
                    .AtAnotherDesk(ReadRoomKeyRequest(Changed(NewKey(), {{"encoderId", "2"}}).dump())));
}

TEST_F(RoomKeyTest, RequestsForAnotherDeskAreCarriedOutThere)
{
    // The other desk: the XML handler on a device of its own, with a log of its own.
    TempDir otherDir;
    TCardContext other;
    const auto otherDevice = std::make_shared<RecordingDoorlock>();
    other.Device = otherDevice;
    other.Log = std::make_shared<TLogFile>(otherDir.File("other.LOG"));
    other.Options = Options;
    DeskPort port(
        [&other](const std::string& request) { return TDoorlockMessageHandler(other).HandleRequest(request); });
    const std::vector<TDesk> desks = {port.Desk("2")};
    const std::string name = "发卡台 2（127.0.0.1:" + std::to_string(port.Port) + "）";
    const auto there = [&](const json& changes) { return Answer(Changed(NewKey(), changes), "1", desks); };

    json answer = there({{"encoderId", "2"}, {"noOfKeys", 2}, {"guestName", "李<四>"}, {"keyType", "Lost"}});
    EXPECT_EQ(answer["responseCode"], "OK");
    EXPECT_EQ(answer["responseText"], "发卡成功，共 2 张");
    EXPECT_EQ(answer["keyTrack"], Track({CardNo, CardNo}));
    EXPECT_EQ(answer["keyValidityStart"], "2026-11-03T14:00:00");
    ASSERT_EQ(otherDevice->Issues.size(), 2u);
    for (size_t key = 0; key < 2; ++key) {
        const RecordingDoorlock::Issue& issue = otherDevice->Issues[key];
        EXPECT_EQ(issue.RegisterId + "/" + issue.BuildingCode + "/" + issue.FloorCode + "/" + issue.RoomCode + "/"
                      + issue.GuestName,
                  "FD1///301/李<四>");
        EXPECT_EQ(FormatDateTime(issue.StartTime), "2026-11-03 14:00:00");
        EXPECT_EQ(FormatDateTime(issue.EndTime), "2026-11-05 12:00:00");
        EXPECT_EQ(issue.IsCopy, key == 1);
    }
    EXPECT_TRUE(there({{"encoderId", "2"}, {"keyType", "ReEncode"}}) != json());
    EXPECT_TRUE(otherDevice->Issues.back().IsCopy);
    // A read there gives only the card number.
    answer = there({{"encoderId", "2"}, {"keyType", "Read"}});
    EXPECT_EQ(answer["responseText"], "读卡成功");
    EXPECT_EQ(answer["keyTrack"], Track({CardNo}));
    EXPECT_EQ(answer["roomId"], "301");
    EXPECT_EQ(there({{"encoderId", "2"}, {"keyType", "Remove"}})["responseText"], "注销卡成功");
    EXPECT_EQ(otherDevice->Calls, (Lines{"IssueCard", "IssueCard", "IssueCard", "ReadCard", "EraseCard"}));
    // This desk did nothing but say where the requests went; a request refused here never goes.
    EXPECT_EQ(there({{"encoderId", "2"}, {"keyType", "OneShot"}})["responseCode"], "UR");
    EXPECT_EQ(otherDevice->Calls.size(), 5u);
    EXPECT_EQ(Left().Log, Lines(5, "转交发卡台 2（127.0.0.1:" + std::to_string(port.Port) + "）处理"));
    EXPECT_TRUE(Left().Records.empty());

    otherDevice->Succeeds = false;
    const struct {
        const char* keyType;
        std::string text;
    } failed[] = {{"New", "发卡失败：" + name}, {"Read", "读卡失败：" + name}, {"Remove", "注销卡失败：" + name}};
    for (const auto& c : failed) {
        answer = there({{"encoderId", "2"}, {"keyType", c.keyType}});
        EXPECT_EQ(answer["responseCode"], "UR") << c.keyType;
        EXPECT_EQ(answer["responseText"], c.text) << c.keyType;
        EXPECT_EQ(Note.Type + "/" + Note.Result, std::string(c.keyType) + "/UR");
    }
}

TEST_F(RoomKeyTest, ADeskThatDoesNotAnswerIsNamedWithTheReason)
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
    const std::pair<uint16_t, std::string> cases[] = {
        {unanswered.Port, "没有应答就断开了连接"},
        {garbled.Port, "的应答无法识别"},
        {silent.Port, "0.200 秒内没有应答"},
        {closedPort, "无法连接：" + SocketErrorText(ConnectionRefused)},
    };
    for (const auto& [port, why] : cases) {
        const json answer =
            Answer(Changed(NewKey(), {{"encoderId", "2"}}), std::nullopt, {{"2", "127.0.0.1", port}}, 200ms);
        EXPECT_EQ(answer["responseCode"], "UR");
        EXPECT_EQ(answer["responseText"], "发卡失败：发卡台 2（127.0.0.1:" + std::to_string(port) + "）" + why);
    }
    // The keys of one request share the bound: a desk that answers the first key and holds the
    // second is given only what is left of it.
    TempDir otherDir;
    TCardContext other;
    other.Device = std::make_shared<RecordingDoorlock>();
    other.Log = std::make_shared<TLogFile>(otherDir.File("other.LOG"));
    other.Options = Options;
    DeskPort* once = nullptr;
    DeskPort answersOnce([&other, &once](const std::string& request) {
        once->Silent = true;
        return TDoorlockMessageHandler(other).HandleRequest(request);
    });
    once = &answersOnce;
    const json held = Answer(Changed(NewKey(), {{"encoderId", "2"}, {"noOfKeys", 2}}), std::nullopt,
                             {answersOnce.Desk("2")}, 1s);
    const std::string text = held["responseText"];
    EXPECT_EQ(text.find("发卡失败：发卡台 2（127.0.0.1:" + std::to_string(answersOnce.Port) + "）"), 0u) << text;
    EXPECT_NE(text.find("秒内没有应答（已制卡 1 张）"), std::string::npos) << text;
    EXPECT_EQ(text.find("）1 秒内"), std::string::npos) << text;
    // A stop ends the wait on a desk that would hold it far longer.
    TWakeEvent stop;
    stop.Set();
    const json stopped =
        Answer(Changed(NewKey(), {{"encoderId", "2"}}), std::nullopt, {{"2", "127.0.0.1", silent.Port}}, 1h, &stop);
    EXPECT_EQ(stopped["responseCode"], "UR");
}

} // namespace
