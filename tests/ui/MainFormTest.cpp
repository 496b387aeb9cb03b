#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "device/BasePolice.h"
#include "ui/CheckPasswordForm.h"
#include "ui/DoorlockTestForm.h"
#include "ui/MainForm.h"

#include "cards/CardOperations.h"
#include "fias/FiasPort.h"
#include "server/LaneJob.h"
#include "settings/OperatorSettings.h"
#include "settings/SysOption.h"
#include "store/LogFile.h"
#include "support/FormTestSupport.h"
#include "support/RecordingDoorlock.h"
#include "support/ServerProcess.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"
#include "widgets/MessageBox.h"

namespace {

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application();
        Dir.Write("Option.ini", "[SysOption]\r\nPassword=secret\r\n");
        Options = std::make_shared<TSysOption>(Dir.File("Option.ini"));
        Options->Load();
        Operator = std::make_unique<TOperatorSettings>(Dir.File("Option.ini"), std::nullopt);
        Operator->Load();
        Options->DoorlockPortNo = FreeLoopbackPort();
        Context.Options = Options;
        Context.Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
    }
    void TearDown() override
    {
        CloseLeftoverModals();
    }

    /// Runs `command`, which asks for the password, and answers the prompt with `entry`, or
    /// cancels it when there is none.
    static void AnswerPassword(const std::function<void()>& command, const std::optional<QString>& entry)
    {
        DriveModal(command, [&entry](QWidget& prompt) {
            ASSERT_NE(dynamic_cast<TCheckPasswordForm*>(&prompt), nullptr);
            if (!entry) {
                Child<QPushButton>(prompt, "btnCancel").click();
                return;
            }
            Child<QLineEdit>(prompt, "edtPswd").setText(*entry);
            Child<QPushButton>(prompt, "btnOK").click();
        });
    }

    static void Trigger(TMainForm& form, const char* action)
    {
        QAction* found = form.findChild<QAction*>(action);
        ASSERT_NE(found, nullptr) << action;
        ASSERT_TRUE(found->isEnabled()) << action;
        found->trigger();
    }

    TempDir Dir;
    std::shared_ptr<TSysOption> Options;
    std::unique_ptr<TOperatorSettings> Operator;
    TCardContext Context;
    std::mutex RequestLock;
    TBoxRecorder Recorder{&RequestLock};
    std::vector<TShownBox>& Shown = Recorder.Shown;
};

TEST_F(MainFormTest, OpensWithTheStartLineTheCommandsAndTheListener)
{
    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock);
    EXPECT_EQ(form.windowTitle(), QString("QuorvelRavix门锁接口"));
    EXPECT_EQ(QCoreApplication::applicationName(), QString("QuorvelRavix门锁接口"));
    QPlainTextEdit* memo = form.InfoMemo();
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(form.findChild<QStatusBar*>("StatusBar"), nullptr);
    EXPECT_EQ(memo->toPlainText(), QString("门锁接口监听服务器已经启动..."));
    EXPECT_TRUE(form.Listener().Active());
    EXPECT_NO_THROW(TcpClient(static_cast<uint16_t>(Options->DoorlockPortNo)));

    const auto captions = [](const QList<QAction*>& actions) {
        QStringList texts;
        for (const QAction* action : actions)
            texts << (action->isSeparator() ? "|" : action->text());
        return texts;
    };
    const QToolBar* toolBar = form.findChild<QToolBar*>("ToolBar");
    ASSERT_NE(toolBar, nullptr);
    EXPECT_EQ(captions(toolBar->actions()),
              QStringList({"选项(&O)...", "更改管理员密码(&C)", "|", "关于(&A)...", "|", "退出(&X)"}));
    const QMenuBar* menu = form.findChild<QMenuBar*>("MainMenu");
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> menus = menu->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(captions(menus), QStringList({"文件(&F)", "工具(&T)", "帮助(&H)"}));
    EXPECT_EQ(captions(menus[0]->menu()->actions()), QStringList({"退出(&X)"}));
    EXPECT_EQ(captions(menus[1]->menu()->actions()),
              QStringList({"选项(&O)...", "测试(&T)", "|", "更改管理员密码(&C)"}));
    EXPECT_EQ(captions(menus[2]->menu()->actions()), QStringList({"关于(&A)..."}));
    EXPECT_TRUE(Shown.empty());
}

// Every way of closing asks for the password; a cancelled prompt or a wrong entry leaves the
// window open and the listener running.
TEST_F(MainFormTest, ClosingAsksForThePassword)
{
    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock);
    form.show();
    AnswerPassword([&] { Trigger(form, "ExitAction"); }, std::nullopt);
    AnswerPassword([&] { form.close(); }, std::nullopt);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Listener().Active());

    AnswerPassword([&] { form.close(); }, " secret ");
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Listener().Active());
    EXPECT_EQ(form.InfoMemo()->toPlainText(), QString("门锁接口监听服务器已经启动...\n接口监听服务器已经停止。"));
    EXPECT_TRUE(Shown.empty());
}

TEST_F(MainFormTest, OptionsAskForThePasswordAndTestDoesNot)
{
    int optionDialogs = 0;
    auto device = std::make_shared<RecordingDoorlock>();
    device->OptionDialog = [&] { ++optionDialogs; };
    Context.Device = device;
    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock);

    AnswerPassword([&] { Trigger(form, "OptionAction"); }, std::nullopt);
    EXPECT_EQ(optionDialogs, 0);
    AnswerPassword([&] { Trigger(form, "OptionAction"); }, "secret");
    EXPECT_EQ(optionDialogs, 1);

    DriveModal([&] { Trigger(form, "TestAction"); },
               [](QWidget& dialog) { EXPECT_NE(dynamic_cast<TDoorlockTestForm*>(&dialog), nullptr); });
    DriveModal([&] { Trigger(form, "AboutAction"); },
               [](QWidget& dialog) { EXPECT_EQ(dialog.windowTitle(), "关于 QuorvelRavix门锁接口"); });
    form.hide();
}

TEST_F(MainFormTest, WithoutADeviceOptionsAndTestDoNothing)
{
    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock);
    AnswerPassword([&] { Trigger(form, "OptionAction"); }, "secret");
    Trigger(form, "TestAction");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

/// A police device with a record the test sets.
class TRecordPolice : public TBasePolice {
public:
    std::optional<TGuestInfo> GetGuestInfo() override { return Guest; }
    std::optional<TGuestInfo> Guest;
};

// The police kind's test shows the guest document, says when there is no record, and shows a
// record that cannot be written as an error.
TEST_F(MainFormTest, PoliceTestShowsTheGuestDocument)
{
    Options->PolicePortNo = FreeLoopbackPort();
    auto police = std::make_shared<TRecordPolice>();
    Context.PoliceDevice = police;
    TMainForm form(TInterfaceKind::Police, Context, *Operator, RequestLock);
    EXPECT_EQ(form.windowTitle(), "QuorvelRavix公安接口");
    EXPECT_EQ(form.InfoMemo()->toPlainText(), "公安接口监听服务器已经启动...");

    TGuestInfo guest;
    guest.Name = "A & <B>";
    guest.GenderID = "1";
    police->Guest = guest;
    Trigger(form, "TestAction");
    police->Guest = std::nullopt;
    Trigger(form, "TestAction");
    guest.GenderID = "x";
    police->Guest = guest;
    Trigger(form, "TestAction");
    ASSERT_EQ(Shown.size(), 3u);
    EXPECT_EQ(Shown[0].Icon, QMessageBox::NoIcon);
    EXPECT_TRUE(Shown[0].Text.contains("<Name>A &amp; &lt;B&gt;</Name>")) << Shown[0].Text.toStdString();
    EXPECT_EQ(Shown[1].Text, "当前没有旅客记录。");
    EXPECT_EQ(Shown[2].Icon, QMessageBox::Critical);
}

TEST_F(MainFormTest, TakenPortShowsTheErrorAndTheWindowOpensAllTheSame)
{
    TListener holder([] { return nullptr; }, RequestLock);
    holder.Start(Options->DoorlockPortNo);

    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Text, QString("Could not bind socket. Address and port are already in use."));
    EXPECT_EQ(Shown[0].Icon, QMessageBox::Critical);
    const QString port = QString::number(Options->DoorlockPortNo);
    EXPECT_EQ(form.InfoMemo()->toPlainText(),
              "门锁接口监听服务器已经启动...\n没有在监听：端口 " + port
                  + " 无法使用（Could not bind socket. Address and port are already in use.）");
    EXPECT_FALSE(form.Listener().Active());
    EXPECT_EQ(Child<QLabel>(form, "ListenerStatus").text(), "没有在监听：端口 " + port + " 无法使用");
}

// The status bar tells whether requests are served and whether the encoder is open, as it is now:
// a failed open or a close from the test dialog shows there.
TEST_F(MainFormTest, TheStatusBarFollowsTheListenerAndTheEncoder)
{
    auto device = std::make_shared<RecordingDoorlock>();
    Context.Device = device;
    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock);
    const QLabel& listener = Child<QLabel>(form, "ListenerStatus");
    const QLabel& encoder = Child<QLabel>(form, "EncoderStatus");
    EXPECT_EQ(listener.text(), "正在监听端口 " + QString::number(Options->DoorlockPortNo));
    EXPECT_EQ(encoder.text(), "编码器未打开");

    device->OpenPort();
    form.RefreshStatus();
    EXPECT_EQ(encoder.text(), "编码器已打开");
    device->ClosePort();
    form.RefreshStatus();
    EXPECT_EQ(encoder.text(), "编码器未打开");

    // The other kinds have no encoder to speak of.
    Options->PolicePortNo = FreeLoopbackPort();
    TMainForm police(TInterfaceKind::Police, Context, *Operator, RequestLock);
    EXPECT_EQ(police.findChild<QLabel*>("EncoderStatus"), nullptr);
}

// A stop asked for by the system (SIGTERM, SIGINT) closes the window without the password prompt,
// whatever dialog is open.
TEST_F(MainFormTest, TheSystemClosesWithoutThePassword)
{
    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock);
    form.show();
    bool closed = false;
    QObject::connect(&form, &TMainForm::Closed, [&] { closed = true; });
    DriveModal([&] { Trigger(form, "OptionAction"); }, [&](QWidget&) { form.CloseForSystem(); });
    EXPECT_TRUE(closed);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Listener().Active());
    EXPECT_EQ(form.InfoMemo()->toPlainText(), QString("门锁接口监听服务器已经启动...\n接口监听服务器已经停止。"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The stop signal while the test dialog's call waits on a lane held by a stuck request: the window
// hears it during the wait and closes at once, and the call, dropped by the stop, never runs.
TEST_F(MainFormTest, AStopWhileTheTestDialogWaitsOnTheLaneClosesTheWindowAtOnce)
{
    const auto device = std::make_shared<RecordingDoorlock>();
    Context.Device = device;
    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock);
    form.show();
    bool closed = false;
    QObject::connect(&form, &TMainForm::Closed, [&] { closed = true; });

    std::promise<void> begun;
    std::promise<void> release;
    auto hold = std::make_shared<TLaneJob>([&begun, freed = release.get_future().share()](TRequestNote&) {
        begun.set_value();
        freed.wait();
        return std::string();
    });
    form.Listener().Carry(hold);
    begun.get_future().wait();
    // Frees the lane once the stop has come (the stop then ends in time), or after the guard, past
    // which the window is taken to have frozen for the wait.
    std::promise<void> stopAsked;
    std::future<bool> stopCameInTime = std::async(std::launch::async, [&release, asked = stopAsked.get_future()] {
        const bool inTime = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        release.set_value();
        return inTime;
    });
    DriveModal([&] { Trigger(form, "TestAction"); },
               [&](QWidget& dialog) {
                   // The stop dismisses the dialog before it stops the listener.
                   QObject::connect(static_cast<QDialog*>(&dialog), &QDialog::finished,
                                    [&stopAsked] { stopAsked.set_value(); });
                   QTimer::singleShot(50, [&form] { form.CloseForSystem(); });
                   Child<QPushButton>(dialog, "ReadCardBtn").click();
               });
    EXPECT_TRUE(stopCameInTime.get()) << "the window froze while its call waited";
    EXPECT_TRUE(closed);
    EXPECT_FALSE(form.WorkerStuck());
    EXPECT_EQ(device->Calls, std::vector<std::string>{}) << "the call ran after the stop";
}

TEST_F(MainFormTest, AnAccessListInForceStaysInTheStatusBar)
{
    Dir.Write("Option.ini", Dir.Read("Option.ini") + "[Access]\r\nAllowedPeers=127.0.0.1, 10.0.1.0/24\r\n");
    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock,
                   TServeSetting::Read(Dir.File("Option.ini"), ServedKind(TInterfaceKind::Doorlock)));
    EXPECT_TRUE(form.Listener().Active());
    const QLabel* status = form.findChild<QLabel*>("AccessStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QString("只接受以下地址的连接: 127.0.0.1, 10.0.1.0/24"));
    EXPECT_EQ(form.InfoMemo()->toPlainText(),
              QString("门锁接口监听服务器已经启动...\n只接受以下地址的连接: 127.0.0.1, 10.0.1.0/24"));
    EXPECT_TRUE(Shown.empty());
}

TEST_F(MainFormTest, ABadAccessSettingShowsTheErrorAndNothingListens)
{
    Dir.Write("Option.ini", Dir.Read("Option.ini") + "[Access]\r\nAllowedPeers=10.0.0.300\r\n");
    const TServeSetting setting = TServeSetting::Read(Dir.File("Option.ini"), ServedKind(TInterfaceKind::Doorlock));
    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock, setting);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Text, QString::fromStdString(setting.Access.Error));
    EXPECT_EQ(Shown[0].Icon, QMessageBox::Critical);
    EXPECT_FALSE(form.Listener().Active());
    EXPECT_EQ(form.InfoMemo()->toPlainText(), QString());
    EXPECT_EQ(form.findChild<QLabel*>("AccessStatus"), nullptr);
    EXPECT_EQ(Child<QLabel>(form, "ListenerStatus").text(), QString("没有在监听：设置有误"));
}

/// Lets the window's events run until `done` holds, for up to 10 s.
bool ProcessEventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// The link's lines come from its own thread; the window shows them and the link's state.
TEST_F(MainFormTest, TheFiasLinkIsNamedInTheStatusBarAndItsLinesInTheMemo)
{
    const uint16_t linkPort = FreeLoopbackPort();
    Dir.Write("Option.ini", Dir.Read("Option.ini") + "[Fias]\r\nMode=server\r\nPort=" + std::to_string(linkPort) + "\r\n");
    const TServeSetting setting = TServeSetting::Read(Dir.File("Option.ini"), ServedKind(TInterfaceKind::Doorlock));
    TMainForm form(TInterfaceKind::Doorlock, Context, *Operator, RequestLock, setting, nullptr,
                   {std::make_shared<TFiasPort>(setting.Fias)});
    const QString port = QString::number(linkPort);
    QLabel& status = Child<QLabel>(form, "LinkStatus");
    EXPECT_EQ(status.text(), "FIAS 服务端 端口 " + port + "：未连接");
    {
        TcpClient pms(linkPort);
        EXPECT_TRUE(ProcessEventsUntil([&] { return status.text().contains("已连接 127.0.0.1:"); })) << status.text().toStdString();
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return status.text().endsWith("未连接"); })) << status.text().toStdString();
    EXPECT_TRUE(ProcessEventsUntil([&] { return form.InfoMemo()->toPlainText().contains("FIAS 链路已断开（127.0.0.1:"); }));
    const QStringList lines = form.InfoMemo()->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 4) << form.InfoMemo()->toPlainText().toStdString();
    EXPECT_EQ(lines[1], "FIAS 链路在端口 " + port + " 等待 PMS 连接");
    EXPECT_TRUE(lines[2].startsWith("FIAS 链路已连接：127.0.0.1:"));
    EXPECT_TRUE(Shown.empty());
}

} // namespace
