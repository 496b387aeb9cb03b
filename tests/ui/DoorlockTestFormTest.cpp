// The test dialog's wiring: controls, opening times, each button on a recording device, the lock.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "server/LaneJob.h"
#include "server/Listener.h"
#include "server/OperatorCalls.h"
#include "server/RequestJournal.h"
#include "settings/SysOption.h"
#include "store/DoorlockRecordManager.h"
#include "store/LogFile.h"
#include "support/FormTestSupport.h"
#include "support/RecordingDoorlock.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"
#include "ui/DoorlockTestForm.h"
#include "ui/MainForm.h"
#include "widgets/MessageBox.h"

namespace {

using Row = std::vector<std::string>;

constexpr const char* NowText = "2009-02-25 09:00:00";

const char* const Buttons[] = {"OpenPortBtn", "beepBtn", "ClosePortBtn", "WriteCardBtn", "ReadCardBtn", "EraseCardBtn"};

class DoorlockTestFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application();
        CreateDatabase(Dir.File("Client.db"));
        const auto log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
        Options->SaveDoorlockRecord = true;
        Device->Lock = &RequestLock;
        Context.Device = Device;
        Context.Log = log;
        Context.Options = Options;
        Context.Records = std::make_shared<TDoorlockRecordManager>(log);
        Context.Records->OpenDatabase(Dir.File("Client.db"));
        SetNow(NowText);
    }
    void TearDown() override
    {
        CloseLeftoverModals();
    }

    void SetNow(const char* text)
    {
        const TDateTime now = *ParseDateTime(text);
        Context.Now = [now] { return now; };
    }

    /// A shown dialog on the context as it is now.
    std::unique_ptr<TDoorlockTestForm> Form()
    {
        auto form = std::make_unique<TDoorlockTestForm>(Context, Calls);
        form->show();
        return form;
    }

    static void Click(const QWidget& form, const char* button)
    {
        QTest::mouseClick(&Child<QPushButton>(form, button), Qt::LeftButton);
    }

    static void Type(const QWidget& form, const char* edit, const QString& text)
    {
        QLineEdit& line = Child<QLineEdit>(form, edit);
        line.clear();
        QTest::keyClicks(&line, text);
    }

    std::vector<Row> Records()
    {
        return SqliteFile(Dir.File("Client.db"))
            .Query("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime,"
                   " IsCopy, GuestName, OpratingTime from T_IssueCardRecord order by Id");
    }

    TempDir Dir;
    std::mutex RequestLock;
    TOperatorCalls Calls{nullptr, RequestLock};
    const std::shared_ptr<TSysOption> Options = std::make_shared<TSysOption>(Dir.File("Option.ini"));
    const std::shared_ptr<RecordingDoorlock> Device = std::make_shared<RecordingDoorlock>();
    TCardContext Context;
    TBoxRecorder Recorder{&RequestLock};
    std::vector<TShownBox>& Boxes = Recorder.Shown;
};

TEST_F(DoorlockTestFormTest, OpensWithTheHourBeforeNowAndTheTwoDaysAfter)
{
    const struct {
        const char* Now;
        const char* CheckIn;
        const char* CheckOut;
    } cases[] = {
        {"2008-05-01 14:30:00", "2008-05-01 13:30:00", "2008-05-03 14:30:00"},
        {"2009-01-01 00:30:00", "2008-12-31 23:30:00", "2009-01-03 00:30:00"},
        {"2008-02-28 12:00:05", "2008-02-28 11:00:05", "2008-03-01 12:00:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Now);
        SetNow(c.Now);
        const TDoorlockTestForm form(Context, Calls);
        EXPECT_EQ(Child<QLineEdit>(form, "CheckInDateTimeTxt").text(), c.CheckIn);
        EXPECT_EQ(Child<QLineEdit>(form, "CheckOutDateTimeTxt").text(), c.CheckOut);
    }
}

TEST_F(DoorlockTestFormTest, ControlsSitWhereTheOperatorKnowsThemInTabOrder)
{
    const std::unique_ptr<TDoorlockTestForm> form = Form();
    EXPECT_EQ(form->windowTitle(), "测试");
    EXPECT_TRUE(form->isModal());
    EXPECT_EQ(form->minimumSize(), QSize(599, 394));
    EXPECT_EQ(form->maximumSize(), QSize(599, 394));

    const struct {
        const char* Name;
        const char* Text;
        QRect Geometry;
    } controls[] = {
        {"OpenPortBtn", "打开串口", {144, 24, 75, 25}},
        {"beepBtn", "Beep", {280, 24, 75, 25}},
        {"ClosePortBtn", "关闭串口", {424, 24, 75, 25}},
        {"RoomBuildingCodeTxt", "00", {160, 152, 71, 21}},
        {"RoomFloorCodeTxt", "01", {280, 152, 71, 21}},
        {"RoomNoTxt", "01", {424, 152, 71, 21}},
        {"CheckInDateTimeTxt", "2009-02-25 08:00:00", {160, 200, 121, 21}},
        {"CheckOutDateTimeTxt", "2009-02-27 09:00:00", {336, 200, 121, 21}},
        {"IsCopyCheckBox", "复制", {320, 256, 57, 17}},
        {"WriteCardBtn", "写卡", {424, 248, 75, 25}},
        {"CardNoTxt", "", {160, 304, 121, 21}},
        {"ReadCardBtn", "读卡", {320, 304, 75, 25}},
        {"EraseCardBtn", "销卡", {424, 304, 75, 25}},
    };
    std::vector<std::string> tabOrder;
    for (const auto& control : controls) {
        SCOPED_TRACE(control.Name);
        const QWidget& widget = Child<QWidget>(*form, control.Name);
        EXPECT_EQ(widget.geometry(), control.Geometry);
        EXPECT_EQ(widget.property("text").toString(), control.Text);
        tabOrder.push_back(control.Name);
    }
    EXPECT_FALSE(Child<QCheckBox>(*form, "IsCopyCheckBox").isChecked());

    std::vector<std::string> focusChain;
    QWidget* widget = &Child<QWidget>(*form, "OpenPortBtn");
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            focusChain.push_back(widget->objectName().toStdString());
        widget = widget->nextInFocusChain();
    } while (widget != &Child<QWidget>(*form, "OpenPortBtn"));
    EXPECT_EQ(focusChain, tabOrder);

    const struct {
        const char* Name;
        const char* Text;
        QPoint Position;
    } labels[] = {
        {"Label2", "楼号:", {104, 152}}, {"Label3", "楼层:", {248, 152}}, {"Label4", "房号:", {392, 152}},
        {"Label7", "起始时间：", {96, 200}}, {"Label8", "到", {304, 200}}, {"Label1", "卡号", {104, 312}},
    };
    for (const auto& label : labels) {
        SCOPED_TRACE(label.Name);
        const QLabel& widget = Child<QLabel>(*form, label.Name);
        EXPECT_EQ(widget.text(), label.Text);
        EXPECT_EQ(widget.pos(), label.Position);
        EXPECT_GE(widget.width(), widget.sizeHint().width());
    }
}

TEST_F(DoorlockTestFormTest, EachButtonDrivesItsOperationUnderTheLock)
{
    const char* const operations[] = {"OpenPort", "Beep", "ClosePort", "IssueCard", "ReadCard", "EraseCard"};
    for (size_t i = 0; i < std::size(Buttons); ++i) {
        SCOPED_TRACE(Buttons[i]);
        Device->Calls.clear();
        Click(*Form(), Buttons[i]);
        EXPECT_EQ(Device->Calls, std::vector<std::string>{operations[i]});
        EXPECT_FALSE(LockHeld(RequestLock));
    }
    EXPECT_TRUE(Boxes.empty());
}

// While the listener runs, the card buttons take the lane like the PMS's requests, and the
// console's journal lists them as the window's.
TEST_F(DoorlockTestFormTest, TheJournalListsTheCardButtonsAsTheWindows)
{
    const auto journal = std::make_shared<TRequestJournal>();
    TListener listener([] { return nullptr; }, RequestLock, {}, nullptr, nullptr, journal);
    listener.Start(0);
    TOperatorCalls calls(&listener, RequestLock);
    TDoorlockTestForm form(Context, calls);
    form.show();
    for (const char* button : {"OpenPortBtn", "WriteCardBtn", "ReadCardBtn", "EraseCardBtn"})
        Click(form, button);
    Device->Succeeds = false;
    Click(form, "ReadCardBtn");
    listener.Stop();

    std::vector<Row> listed;
    for (const TJournalEntry& entry : journal->Recent())
        listed.push_back({SourceName(entry.Note.Source), entry.Note.Type, entry.Note.Room, entry.Note.Result});
    EXPECT_EQ(listed, (std::vector<Row>{{"window", "ReadCard", "", "500"},
                                        {"window", "EraseCard", "", "200"},
                                        {"window", "ReadCard", "", "200"},
                                        {"window", "IssueCard", "01", "200"}}));
}

TEST_F(DoorlockTestFormTest, ReadShowsTheCardNumberInDecimalAndZeroAfterAFailure)
{
    const std::unique_ptr<TDoorlockTestForm> form = Form();
    Device->CardNo = 3735928559;
    Click(*form, "ReadCardBtn");
    EXPECT_EQ(Child<QLineEdit>(*form, "CardNoTxt").text(), "3735928559");
    Device->Succeeds = false;
    Click(*form, "ReadCardBtn");
    EXPECT_EQ(Child<QLineEdit>(*form, "CardNoTxt").text(), "0");
}

TEST_F(DoorlockTestFormTest, WriteIssuesTheCardAsTypedAndRecordsIt)
{
    const std::unique_ptr<TDoorlockTestForm> form = Form();
    Click(*form, "WriteCardBtn");

    Type(*form, "RoomBuildingCodeTxt", "01");
    Type(*form, "RoomFloorCodeTxt", "02");
    Type(*form, "RoomNoTxt", "15");
    Type(*form, "CheckInDateTimeTxt", "2009-03-01 14:00:00");
    Type(*form, "CheckOutDateTimeTxt", "2009-03-02 12:00:00");
    QTest::mouseClick(&Child<QCheckBox>(*form, "IsCopyCheckBox"), Qt::LeftButton);
    Device->Succeeds = false;
    Click(*form, "WriteCardBtn");

    ASSERT_EQ(Device->Issues.size(), 2u);
    const RecordingDoorlock::Issue& copy = Device->Issues[1];
    EXPECT_EQ(Row({copy.BuildingCode, copy.FloorCode, copy.RoomCode, copy.GuestName, copy.IsCopy ? "1" : "0"}),
              Row({"01", "02", "15", "Test", "1"}));
    EXPECT_EQ(Records(), std::vector<Row>({{"", "439041101", "000101", "1", "2009-02-25 08:00:00", "2009-02-25 08:00:00",
                                            "2009-02-27 09:00:00", "0", "Test", NowText},
                                           {"", "0", "010215", "1", "2009-03-01 14:00:00", "2009-03-01 14:00:00",
                                            "2009-03-02 12:00:00", "1", "Test", NowText}}));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(DoorlockTestFormTest, AStayThatIsNotADateTimeIsShownAndNothingIsIssued)
{
    const struct {
        const char* Edit;
        const char* Text;
    } cases[] = {
        {"CheckInDateTimeTxt", "abc"},
        {"CheckInDateTimeTxt", ""},
        {"CheckOutDateTimeTxt", "2009-02-30 10:00:00"},
        {"CheckOutDateTimeTxt", "2009/03/02 12:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Boxes.clear();
        const std::unique_ptr<TDoorlockTestForm> form = Form();
        Type(*form, c.Edit, c.Text);
        Click(*form, "WriteCardBtn");
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(Boxes[0].Text, QString("\"%1\" is not a date-time").arg(c.Text));
        EXPECT_FALSE(Boxes[0].LockHeld);
    }
    EXPECT_TRUE(Device->Calls.empty());
    EXPECT_TRUE(Records().empty());
}

TEST_F(DoorlockTestFormTest, WithoutADeviceTheButtonsDoNoHarm)
{
    Context.Device.reset();
    const std::unique_ptr<TDoorlockTestForm> form = Form();
    for (const char* button : Buttons)
        Click(*form, button);
    EXPECT_EQ(Child<QLineEdit>(*form, "CardNoTxt").text(), "0");
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_TRUE(Boxes.empty());
}

// A request holds the encoder past the dialog's wait: every button is given up with a box saying
// the encoder is busy, the window goes on painting meanwhile, and none of the calls runs once the
// encoder is free.
TEST_F(DoorlockTestFormTest, AButtonWhoseTurnDoesNotComeSaysTheEncoderIsBusy)
{
    TListener listener([] { return nullptr; }, RequestLock);
    listener.Start(0);
    std::promise<void> begun;
    std::promise<void> release;
    listener.Carry(std::make_shared<TLaneJob>([&begun, freed = release.get_future().share()](TRequestNote&) {
        begun.set_value();
        freed.wait();
        return std::string();
    }));
    begun.get_future().wait();
    TOperatorWait wait = WindowWait(TInterfaceKind::Doorlock);
    wait.Limit = std::chrono::milliseconds(100);
    TOperatorCalls calls(&listener, RequestLock, wait);
    TDoorlockTestForm form(Context, calls);
    form.show();
    Child<QLineEdit>(form, "CardNoTxt").setText("12345");
    bool painted = false;
    QTimer::singleShot(20, [&painted] { painted = true; });

    for (const char* button : Buttons)
        Click(form, button);
    ASSERT_EQ(Boxes.size(), std::size(Buttons));
    for (const TShownBox& box : Boxes)
        EXPECT_EQ(box.Text, "编码器忙，请稍后再试。");
    EXPECT_TRUE(painted) << "the window did not paint while it waited";
    EXPECT_EQ(Child<QLineEdit>(form, "CardNoTxt").text(), "12345");

    // Closed while its call waits, the dialog gives the call up at once, and says nothing.
    TOperatorWait patient = WindowWait(TInterfaceKind::Doorlock);
    patient.Limit = std::chrono::seconds(10);
    TOperatorCalls closingCalls(&listener, RequestLock, patient);
    TDoorlockTestForm closing(Context, closingCalls);
    closing.show();
    QTimer::singleShot(50, &closing, [&closing] { closing.reject(); });
    const auto clicked = std::chrono::steady_clock::now();
    Click(closing, "ReadCardBtn");
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, patient.Limit) << "the close waited for the lane";
    EXPECT_EQ(Boxes.size(), std::size(Buttons));
    release.set_value();
    auto after = std::make_shared<TLaneJob>([](TRequestNote&) { return std::string("after"); });
    listener.Carry(after);
    EXPECT_EQ(after->Wait({}, std::chrono::seconds(10)), "after");
    EXPECT_EQ(Device->Calls, std::vector<std::string>{}) << "a call given up on ran later";
    EXPECT_TRUE(listener.Stop());

    // The other kinds' devices are no encoders.
    WindowWait(TInterfaceKind::Member).TellBusy();
    EXPECT_EQ(Boxes.back().Text, "设备忙，请稍后再试。");
}

TEST_F(DoorlockTestFormTest, ShowDoorlockTestFormWaitsForTheDialogAndDestroysIt)
{
    DriveModal([this] { ShowDoorlockTestForm(Context, Calls); },
               [](QWidget& dialog) {
                   EXPECT_EQ(dialog.windowTitle(), "测试");
                   Click(dialog, "ReadCardBtn");
               });
    EXPECT_EQ(Device->Calls, std::vector<std::string>{"ReadCard"});
    EXPECT_FALSE(QApplication::activeModalWidget());
    for (const QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<const TDoorlockTestForm*>(widget), nullptr);
}

} // namespace
