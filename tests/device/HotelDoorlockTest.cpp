// THotelDoorlock against the fake encoder library.
#include "device/HotelDoorlock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/CodePage.h"
#include "DeviceFixture.h"
#include "FakeHotelLock.h"

namespace {

using Calls = std::vector<std::string>;
using Messages = std::vector<std::string>;

/// Counts its beeps, so a test sees exactly when the device signals success.
class TCountingDoorlock : public THotelDoorlock {
public:
    using THotelDoorlock::THotelDoorlock;
    void Beep() override { ++Beeps; }
    int Beeps = 0;
};

TDateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return *EncodeDateTime({year, month, day, hour, minute, second, 0});
}

class HotelDoorlockTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        FakeEncoder = TFakeEncoder{};
        std::filesystem::create_directory(Dir.File("Db"));
        Dir.Write("Db/EncodeMsg.ini", "[2052]\r\nrlOK=操作成功\r\nrlReadWriteError=读写卡片出错\r\n"
                                      "rlComProtOpenError=串口打不开\r\nrlUnKnown=未知错误\r\n");
    }

    bool Issue(const std::string& room, bool isCopy, int64_t& cardNo,
               TDateTime start = At(2008, 5, 1, 14, 30, 59), TDateTime end = At(2008, 5, 3, 12, 0, 0))
    {
        return Device.IssueCard("R1", "1", "03", room, "张三", start, end, isCopy, cardNo);
    }

    int OptionDialogs = 0;
    TCountingDoorlock Device{Dir.Path(), HotelOption, Log, [this] { ++OptionDialogs; }};
};

TEST_F(HotelDoorlockTest, OpenPortNeedsA40ByteCodeBeforeCallingTheLibrary)
{
    for (const std::string& code : {HotelCode40.substr(0, 39), HotelCode40 + "x", std::string()}) {
        SCOPED_TRACE(code.size());
        FakeEncoder = TFakeEncoder{};
        SetHotelCode(code);
        EXPECT_FALSE(Device.OpenPort());
        EXPECT_EQ(FakeEncoder.Calls, Calls{});
    }
    EXPECT_EQ(LogMessages(), Messages(3, "酒店序列号不正确"));
}

TEST_F(HotelDoorlockTest, OpenPortHandsTheCodeOverAndLogsTheOutcome)
{
    EXPECT_TRUE(Device.OpenPort());
    EXPECT_EQ(std::string(FakeEncoder.HotelCode.data()), HotelCode40);

    FakeEncoder.OpenResult = -6;
    EXPECT_FALSE(Device.OpenPort());
    FakeEncoder.OpenResult = 0;
    EXPECT_FALSE(Device.OpenPort());
    EXPECT_EQ(FakeEncoder.Calls, Calls(3, "EncodeA0"));
    EXPECT_EQ(LogMessages(),
              (Messages{"系统初始化成功", "系统初始化失败: 串口打不开", "系统初始化失败: 未知错误"}));
    EXPECT_EQ(Device.Beeps, 0);
}

TEST_F(HotelDoorlockTest, OpenPortCountsTheCodeInBytesOfTheFileCodePage)
{
    // Twenty Chinese characters: 40 bytes in GBK, 60 in UTF-8.
    std::string code;
    for (int i = 0; i < 20; ++i)
        code += "酒";
    SetHotelCode(code);
    CodePage::Set("GBK");
    const bool opened = Device.OpenPort();
    const std::string expected = CodePage::FromUtf8(code);
    CodePage::Set("");
    EXPECT_TRUE(opened);
    EXPECT_EQ(std::string(FakeEncoder.HotelCode.data()), expected);
    EXPECT_EQ(expected.size(), 40u);
}

TEST_F(HotelDoorlockTest, ReadCardBuildsTheCardTextAndNumberFromTheSerial)
{
    struct Case {
        std::array<uint16_t, 4> serial; // words 0..3
        std::string text;
        int64_t number;
    };
    const Case cases[] = {
        {{0x4D, 0x3C, 0x2B, 0x1A}, "1A2B3C4D", 439041101},
        {{0x05, 0x00, 0x100, 0x01}, "011000005", 0x011000005},
        {{0x01, 0x01, 0x01, 0x8000}, "FFFF8000010101", 0xFFFF8000010101},
        {{0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}, "7FFF7FFF7FFF7FFF", 0x7FFF7FFF7FFF7FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeEncoder.Serial = c.serial;
        Device.Beeps = 0;
        int64_t cardNo = 0;
        EXPECT_TRUE(Device.ReadCard(cardNo));
        EXPECT_EQ(cardNo, c.number);
        EXPECT_EQ(Device.Beeps, 1);
        EXPECT_EQ(LogMessages().back(), "读卡成功,卡号为:" + c.text + "," + std::to_string(c.number));
    }
}

TEST_F(HotelDoorlockTest, ACardNumberBeyondSixtyFourBitsFailsTheOperation)
{
    FakeEncoder.Serial = {0x01, 0x01, 0x8000, 0x8000};
    int64_t cardNo = 77;
    EXPECT_FALSE(Device.ReadCard(cardNo));
    EXPECT_FALSE(Issue("301", false, cardNo));
    EXPECT_EQ(cardNo, 77);
    EXPECT_EQ(Device.Beeps, 0);
    EXPECT_EQ(LogMessages(), (Messages{"读卡失败：卡号FFFF8000FFFF80000101超出64位整数范围",
                                       "发卡失败：卡号FFFF8000FFFF80000101超出64位整数范围"}));
}

TEST_F(HotelDoorlockTest, IssueCardWipesTheCardThenMakesItWithTheTimesAndCopyFlag)
{
    FakeEncoder.Serial = {0x4D, 0x3C, 0x2B, 0x1A};
    FakeEncoder.ClearResult = -5; // a failed wipe does not stop the issue
    for (const bool isCopy : {false, true}) {
        SCOPED_TRACE(isCopy);
        FakeEncoder.Calls.clear();
        int64_t cardNo = 0;
        EXPECT_TRUE(Issue("0301", isCopy, cardNo));
        EXPECT_EQ(cardNo, 439041101);
        EXPECT_EQ(FakeEncoder.Calls, (Calls{"ClearCardData", "MakeGuestCard"}));
        EXPECT_EQ(FakeEncoder.CopyFlag, isCopy ? 1 : 0);
        EXPECT_EQ(FakeEncoder.Room, (std::array<uint16_t, 7>{301, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(FakeEncoder.Start, (std::array<uint16_t, 6>{2008, 5, 1, 14, 30, 0}));
        EXPECT_EQ(FakeEncoder.End, (std::array<uint16_t, 6>{2008, 5, 3, 12, 0, 0}));
        EXPECT_TRUE(FakeEncoder.UnsetArgumentsZero);
    }
    EXPECT_EQ(Device.Beeps, 2);
    EXPECT_EQ(LogMessages(), Messages(2, "发卡成功,卡号为:1A2B3C4D,439041101"));
}

TEST_F(HotelDoorlockTest, TimeWordsAreSplitAfterRoundingToTheMillisecond)
{
    // A minute shift leaves values like 23:59:59.99999..., which mean midnight.
    const TDateTime almostNewYear = At(2009, 1, 1, 0, 0, 0) - 1e-10;
    int64_t cardNo = 0;
    EXPECT_TRUE(Issue("1", false, cardNo, almostNewYear, almostNewYear));
    EXPECT_EQ(FakeEncoder.Start, (std::array<uint16_t, 6>{2009, 1, 1, 0, 0, 0}));
}

// A room the encoder cannot hold is refused before the card is touched: cut to 16 bits it would
// open another room's door.
TEST_F(HotelDoorlockTest, RoomCodeMustBeAWholeNumberTheEncoderCanHold)
{
    const std::pair<std::string, uint16_t> held[] = {{"0301", 301}, {"0", 0}, {"65535", 65535}, {"0000065535", 65535}};
    for (const auto& [room, word] : held) {
        SCOPED_TRACE(room);
        int64_t cardNo = 0;
        EXPECT_TRUE(Issue(room, false, cardNo));
        EXPECT_EQ(FakeEncoder.Room[0], word);
    }
    // What the log names for each refused room: control characters written out, one line.
    const std::pair<std::string, std::string> refused[] = {
        {"65536", "65536"}, {"70000", "70000"}, {"12A", "12A"}, {"", ""}, {"-1", "-1"}, {"+5", "+5"},
        {" 5", " 5"}, {"99999999999999999999", "99999999999999999999"}, {"0x10", "0x10"}, {"三〇一", "三〇一"},
        {"1\r\n2009-01-01 00:00:00 \x1B[2J", "1\\r\\n2009-01-01 00:00:00 \\x1B[2J"},
    };
    for (const auto& [room, logged] : refused) {
        SCOPED_TRACE(room);
        FakeEncoder = TFakeEncoder{};
        std::filesystem::remove(Log->FileName());
        int64_t cardNo = 0;
        EXPECT_FALSE(Issue(room, false, cardNo));
        EXPECT_EQ(FakeEncoder.Calls, Calls{}) << "the card was touched";
        EXPECT_EQ(LogMessages(), Messages{"发卡失败：房间号" + logged + "不是0到65535的整数"});
    }
}

TEST_F(HotelDoorlockTest, FailuresLogTheResultMessageLeaveCardNoAndDoNotBeep)
{
    FakeEncoder.Serial = {0x4D, 0x3C, 0x2B, 0x1A};
    FakeEncoder.MakeResult = -1; // no text in the message file
    FakeEncoder.ReadResult = -5;
    FakeEncoder.ClearResult = -18;
    int64_t cardNo = 77;
    EXPECT_FALSE(Issue("301", false, cardNo));
    EXPECT_EQ(Device.LastFailure(), "");
    EXPECT_FALSE(Device.ReadCard(cardNo));
    EXPECT_EQ(Device.LastFailure(), "读写卡片出错");
    EXPECT_FALSE(Device.EraseCard());
    EXPECT_EQ(Device.LastFailure(), "未知错误");
    EXPECT_FALSE(Issue("3A", false, cardNo));
    EXPECT_EQ(Device.LastFailure(), "房间号3A不是0到65535的整数");
    EXPECT_EQ(cardNo, 77);
    EXPECT_EQ(Device.Beeps, 0);
    EXPECT_EQ(LogMessages(), (Messages{"发卡失败：", "读卡失败：读写卡片出错", "销卡失败：未知错误",
                                       "发卡失败：房间号3A不是0到65535的整数"}));
}

TEST_F(HotelDoorlockTest, EraseCardClearsTheCardAndBeeps)
{
    EXPECT_TRUE(Device.EraseCard());
    EXPECT_EQ(FakeEncoder.Calls, Calls{"ClearCardData"});
    EXPECT_EQ(Device.Beeps, 1);
    EXPECT_EQ(LogMessages(), Messages{"销卡成功"});
}

TEST_F(HotelDoorlockTest, ClosePortSucceedsWhateverTheLibrarySays)
{
    FakeEncoder.ExitResult = -2;
    EXPECT_TRUE(Device.ClosePort());
    EXPECT_EQ(FakeEncoder.Calls, Calls{"EncodeExit"});
    EXPECT_EQ(LogMessages(), Messages{});
}

TEST_F(HotelDoorlockTest, ShowOptionDialogRunsTheGivenDialog)
{
    Device.ShowOptionDialog();
    EXPECT_EQ(OptionDialogs, 1);
    EXPECT_EQ(FakeEncoder.Calls, Calls{});
    THotelDoorlock(Dir.Path(), HotelOption, Log).ShowOptionDialog(); // none given: nothing happens
}

} // namespace
