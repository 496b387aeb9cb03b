// THotelDoorlock on the simulated encoder library, through its state file, with the message
// file that ships beside the programs.
#include "device/HotelDoorlock.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/IniFile.h"
#include "DeviceFixture.h"
#include "support/Environment.h"

namespace {

const std::string BinDir = LOCKGATE_BIN_DIR "/";

class HotelDoorlockSimTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Dir.Write("EncoderSim.ini", "[Card]\r\nSerial=1A2B3C4D\r\n");
        SetEnvironment("HOTELLOCK_SIM_FILE", Dir.File("EncoderSim.ini"));
    }
    void TearDown() override
    {
        UnsetEnvironment("HOTELLOCK_SIM_FILE");
        DeviceFixture::TearDown();
    }

    std::string Encoder(const char* section, const char* key) const
    {
        return TIniFile(Dir.File("EncoderSim.ini")).ReadString(section, key, "<absent>");
    }

    THotelDoorlock Device{BinDir, HotelOption, Log};
};

TEST_F(HotelDoorlockSimTest, IssueReadAndEraseACard)
{
    ASSERT_TRUE(Device.OpenPort());
    EXPECT_EQ(Encoder("Encoder", "HotelCode"), HotelCode40);

    const TDateTime start = *EncodeDateTime({2008, 5, 1, 14, 30, 59, 0});
    const TDateTime end = *EncodeDateTime({2008, 5, 3, 12, 0, 0, 0});
    int64_t issued = 0;
    ASSERT_TRUE(Device.IssueCard("R1", "1", "03", "0301", "张三", start, end, true, issued));
    EXPECT_EQ(issued, 439041101);
    EXPECT_EQ(Encoder("Card", "Room"), "301");
    EXPECT_EQ(Encoder("Card", "Start"), "2008-05-01 14:30");
    EXPECT_EQ(Encoder("Card", "Copy"), "1");

    int64_t read = 0;
    ASSERT_TRUE(Device.ReadCard(read));
    EXPECT_EQ(read, issued);
    // The card's own contents: the room as the encoder holds it, the stay to the minute.
    TCardContents contents;
    ASSERT_TRUE(Device.ReadCardContents(contents));
    EXPECT_EQ(contents.CardNo, issued);
    EXPECT_TRUE(contents.HasStay);
    EXPECT_EQ(contents.RoomCode, "301");
    EXPECT_EQ(FormatDateTime(contents.StartTime), "2008-05-01 14:30:00");
    EXPECT_EQ(FormatDateTime(contents.EndTime), "2008-05-03 12:00:00");
    EXPECT_TRUE(contents.IsCopy);
    EXPECT_TRUE(Device.EraseCard());
    EXPECT_EQ(Encoder("Card", "Blank"), "1");
    TCardContents blank;
    blank.RoomCode = "stale";
    ASSERT_TRUE(Device.ReadCardContents(blank));
    EXPECT_EQ(blank.CardNo, issued);
    EXPECT_FALSE(blank.HasStay);
    EXPECT_EQ(blank.RoomCode, "");
    EXPECT_TRUE(Device.ClosePort());
    EXPECT_EQ(Encoder("Encoder", "Opened"), "0");

    EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                                 "系统初始化成功",
                                 "发卡成功,卡号为:1A2B3C4D,439041101",
                                 "读卡成功,卡号为:1A2B3C4D,439041101",
                                 "读卡成功,卡号为:1A2B3C4D,439041101",
                                 "销卡成功",
                                 "读卡成功,卡号为:1A2B3C4D,439041101",
                             }));
}

TEST_F(HotelDoorlockSimTest, AScriptedFailureLogsTheShippedMessage)
{
    ASSERT_TRUE(Device.OpenPort());
    Dir.Write("EncoderSim.ini", "[Encoder]\r\nOpened=1\r\nResult=-5\r\n");
    int64_t cardNo = 77;
    EXPECT_FALSE(Device.IssueCard("R1", "1", "03", "301", "", 39570.5, 39571.5, false, cardNo));
    EXPECT_EQ(cardNo, 77);

    const std::string message = TIniFile(BinDir + "Db/EncodeMsg.ini").ReadString("2052", "rlReadWriteError", "");
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(LogMessages().back(), "发卡失败：" + message);
    // The same words for whoever asked, and nothing left over once an operation succeeds.
    EXPECT_EQ(Device.LastFailure(), message);
    Dir.Write("EncoderSim.ini", "[Encoder]\r\nOpened=1\r\n");
    EXPECT_TRUE(Device.EraseCard());
    EXPECT_EQ(Device.LastFailure(), "");
}

// What a monitor is told: an encoder that stopped answering, until it answers again; a card that
// is not there or will not take a write is an answer.
TEST_F(HotelDoorlockSimTest, AnEncoderThatGivesNoAnswerIsToldUntilItAnswersAgain)
{
    ASSERT_TRUE(Device.OpenPort());
    const std::string unconnected =
        TIniFile(BinDir + "Db/EncodeMsg.ini").ReadString("2052", "rlMakeCardMachineConn", "");
    ASSERT_FALSE(unconnected.empty());
    struct Case {
        const char* state;
        std::string notAnswering;
    };
    const Case cases[] = {
        {"[Encoder]\r\nOpened=1\r\nConnected=0\r\n", unconnected},
        {"[Encoder]\r\nOpened=1\r\n[Card]\r\nPresent=0\r\n", ""},
        {"[Encoder]\r\nOpened=1\r\nConnected=0\r\n", unconnected},
        {"[Encoder]\r\nOpened=1\r\nResult=-5\r\n", ""},
        {"[Encoder]\r\nOpened=1\r\nResult=-12\r\n",
         TIniFile(BinDir + "Db/EncodeMsg.ini").ReadString("2052", "rlCorrespondenceError", "")},
        {"[Encoder]\r\nOpened=1\r\n", ""},
    };
    for (const auto& [state, notAnswering] : cases) {
        Dir.Write("EncoderSim.ini", state);
        int64_t cardNo = 0;
        Device.ReadCard(cardNo);
        EXPECT_EQ(Device.NotAnswering(), notAnswering) << state;
    }
    // Every call counts, the issue's and the erase's too.
    Dir.Write("EncoderSim.ini", "[Encoder]\r\nOpened=1\r\nConnected=0\r\n");
    int64_t cardNo = 0;
    EXPECT_FALSE(Device.IssueCard("R1", "", "", "301", "", 39570.5, 39571.5, false, cardNo));
    EXPECT_EQ(Device.NotAnswering(), unconnected);
    Dir.Write("EncoderSim.ini", "[Encoder]\r\nOpened=1\r\n");
    EXPECT_TRUE(Device.EraseCard());
    EXPECT_EQ(Device.NotAnswering(), "");
}

} // namespace
