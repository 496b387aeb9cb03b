// The encoder demo window on Qt's offscreen platform, against the fake encoder library; message
// boxes are answered through the program's message-box wrapper.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

#include "demo/API_Demo.h"
#include "FakeHotelLock.h"
#include "support/FormTestSupport.h"
#include "support/TempDir.h"
#include "widgets/MessageBox.h"

namespace {

using Calls = std::vector<std::string>;

class API_DemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application();
        FakeEncoder = TFakeEncoder{};
        std::filesystem::create_directory(Dir.File("Db"));
        Dir.Write("Db/EncodeMsg.ini", "[2052]\r\nrlOK=操作成功\r\nrlReadWriteError=读写卡片出错\r\n");
        Demo = std::make_unique<TAPI_Demo>(Dir.Path());
    }
    template <typename T>
    T* Control(const char* name) const
    {
        T* control = Demo->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    void Click(const char* name) const { Control<QPushButton>(name)->click(); }

    /// Which of the five buttons can be clicked, in the window's order.
    std::vector<bool> Enabled() const
    {
        std::vector<bool> enabled;
        for (const char* name : {"EncodeInit_Bt", "EncodeExit_Bt", "EncodeGuestCard_Bt", "ReadCard_Bt", "ClearCard_Bt"})
            enabled.push_back(Control<QPushButton>(name)->isEnabled());
        return enabled;
    }

    void Open()
    {
        Control<QLineEdit>("LockPath_Ed")->setText("0123456789ABCDEFGHIJ0123456789abcdefghij");
        Click("EncodeInit_Bt");
    }

    TempDir Dir;
    TBoxRecorder Recorder;
    std::vector<TShownBox>& Shown = Recorder.Shown;
    std::unique_ptr<TAPI_Demo> Demo;
};

const std::vector<bool> ClosedState = {true, false, false, false, false};
const std::vector<bool> OpenState = {false, true, true, true, true};

TEST_F(API_DemoTest, StartsClosedWithItsFixedValues)
{
    EXPECT_EQ(Demo->windowTitle(), "Hotel lock system SDK V5.8");
    EXPECT_EQ(Enabled(), ClosedState);
    for (const char* name : {"SD_GQI_Dtp", "ED_GQI_Dtp"})
        EXPECT_EQ(Control<QDateEdit>(name)->date(), QDate(2001, 7, 2)) << name;
    for (const char* name : {"ST_GQI_Dtp", "ET_GQI_Dtp"})
        EXPECT_EQ(Control<QTimeEdit>(name)->time(), QTime(11, 22, 10)) << name;
    const QSpinBox* room = Control<QSpinBox>("se_Room1");
    EXPECT_EQ(room->value(), 301);
    EXPECT_EQ(room->minimum(), 0);
    EXPECT_EQ(room->maximum(), 100000);
}

TEST_F(API_DemoTest, ACodeOfAnotherLengthIsRefusedBeforeTheLibrary)
{
    Demo->show();
    QLineEdit* code = Control<QLineEdit>("LockPath_Ed");
    for (const QString& text : {QString(), QString(39, 'x'), QString(41, 'x')}) {
        Shown.clear();
        code->setText(text);
        Control<QSpinBox>("se_Room1")->setFocus();
        Click("EncodeInit_Bt");
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_EQ(Shown[0].Text, "序列号输入错误!");
        EXPECT_EQ(Shown[0].Icon, QMessageBox::NoIcon);
        EXPECT_EQ(Demo->focusWidget(), code);
    }
    EXPECT_EQ(FakeEncoder.Calls, Calls{});
    EXPECT_EQ(Enabled(), ClosedState);
}

TEST_F(API_DemoTest, OpenAndCloseSwitchTheButtons)
{
    FakeEncoder.OpenResult = -6;
    Open();
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Caption, "Information-6");
    EXPECT_EQ(Enabled(), ClosedState);

    Shown.clear();
    FakeEncoder.OpenResult = 1;
    Open();
    EXPECT_TRUE(Shown.empty()) << "a successful open shows no message";
    EXPECT_EQ(std::string(FakeEncoder.HotelCode.data()), "0123456789ABCDEFGHIJ0123456789abcdefghij");
    EXPECT_EQ(Enabled(), OpenState);

    FakeEncoder.ExitResult = -2; // closed whatever the library says
    Click("EncodeExit_Bt");
    EXPECT_EQ(Enabled(), ClosedState);
    EXPECT_TRUE(Shown.empty());
    EXPECT_EQ(FakeEncoder.Calls, (Calls{"EncodeA0", "EncodeA0", "EncodeExit"}));
}

TEST_F(API_DemoTest, EncodeHandsOverTheRoomsLow16BitsAndTheTimesAsPicked)
{
    Open();
    // The start after the end: the library decides.
    Control<QDateEdit>("SD_GQI_Dtp")->setDate(QDate(2008, 5, 3));
    Control<QTimeEdit>("ST_GQI_Dtp")->setTime(QTime(14, 30, 59));
    Control<QDateEdit>("ED_GQI_Dtp")->setDate(QDate(2008, 5, 1));
    Control<QSpinBox>("se_Room1")->setValue(100000);
    Click("EncodeGuestCard_Bt");
    EXPECT_EQ(FakeEncoder.Room, (std::array<uint16_t, 7>{34464, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(FakeEncoder.CopyFlag, 1);
    EXPECT_EQ(FakeEncoder.Start, (std::array<uint16_t, 6>{2008, 5, 3, 14, 30, 0}));
    EXPECT_EQ(FakeEncoder.End, (std::array<uint16_t, 6>{2008, 5, 1, 11, 22, 0}));
    EXPECT_TRUE(FakeEncoder.UnsetArgumentsZero);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Caption, "Information1");
    EXPECT_EQ(Shown[0].Text, "操作成功");
    EXPECT_EQ(Shown[0].Icon, QMessageBox::Information);
}

TEST_F(API_DemoTest, VerifyShowsTheCardTextAndRevokeItsResult)
{
    Open();
    FakeEncoder.Serial = {0x4D, 0x3C, 0x2B, 0x1A};
    Click("ReadCard_Bt");
    FakeEncoder.ReadResult = -5;
    Click("ReadCard_Bt");
    FakeEncoder.ClearResult = -5;
    Click("ClearCard_Bt");
    ASSERT_EQ(Shown.size(), 3u);
    EXPECT_EQ(Shown[0].Text, "Card serial number:1A2B3C4D");
    EXPECT_EQ(Shown[1].Caption, "Information-5");
    EXPECT_EQ(Shown[1].Text, "读写卡片出错");
    EXPECT_EQ(Shown[2].Caption, "Information-5");
    EXPECT_EQ(Enabled(), OpenState);
}

} // namespace
