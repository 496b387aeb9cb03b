#include "ui/MainForm.h"

#include <cstdio>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include "cards/GuestDocument.h"
#include "cards/GuestError.h"
#include "device/BaseDoorlock.h"
#include "device/BaseMember.h"
#include "device/BasePolice.h"
#include "ui/AboutForm.h"
#include "ui/ChangePasswordForm.h"
#include "ui/CheckPasswordForm.h"
#include "ui/DoorlockTestForm.h"
#include "ui/MemberTestForm.h"
#include "widgets/MessageBox.h"

TMainForm::TMainForm(TInterfaceKind kind, const TCardContext& context, TOperatorSettings& options,
                     std::mutex& requestLock, const TServeSetting& setting, QWidget* parent,
                     TRunCompanions companions)
    : QMainWindow(parent), Kind_(kind), Context_(context), Options_(options),
      InfoMemo_(new QPlainTextEdit(this)), ToolBar_(new QToolBar(this)), ListenerStatus_(AddStatus("ListenerStatus")),
      EncoderStatus_(KindInfo(kind).Encoder ? AddStatus("EncoderStatus") : nullptr),
      LinkStatus_(setting.Fias.Mode != TFiasSetting::TMode::Off ? AddStatus("LinkStatus") : nullptr),
      Run_(kind, context, requestLock,
           // The FIAS link tells its lines from its own thread: they are appended on the window's.
           {[this](const std::string& line) { QMetaObject::invokeMethod(this, [this, line] { AppendLine(line); }); },
            [this](const std::string& error) { ShowError(error); }},
           setting, std::move(companions)),
      Calls_(&Run_.Listener(), requestLock, WindowWait(kind))
{
    const QString title = QString::fromUtf8(KindInfo(kind).Title);
    QCoreApplication::setApplicationName(title);
    setWindowTitle(title);
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    resize(873, 500);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    InfoMemo_->setObjectName("InfoMemo");
    InfoMemo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    InfoMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    InfoMemo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCentralWidget(InfoMemo_);
    statusBar()->setObjectName("StatusBar");
    statusBar()->setSizeGripEnabled(true);
    CreateCommands();

    if (Run_.Start())
        ShowAccess(setting.Access);
    RefreshStatus();
    // The encoder opens and closes under the test dialog and with a wrong hotel code stays closed:
    // the status bar follows it.
    auto* refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, &TMainForm::RefreshStatus);
    refresh->start(500);
}

void TMainForm::ShowError(const std::string& error)
{
    // Closing for the system, nobody is there to dismiss a box, which would hold the stop for ever.
    if (ClosingForSystem_)
        std::fprintf(stderr, "lockgate: %s\n", error.c_str());
    else
        TMessageBox::ShowError(this, QString::fromStdString(error));
}

QLabel* TMainForm::AddStatus(const char* name)
{
    auto* label = new QLabel(statusBar());
    label->setObjectName(name);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setContentsMargins(4, 0, 4, 0);
    statusBar()->addWidget(label);
    return label;
}

void TMainForm::RefreshStatus()
{
    ListenerStatus_->setText(QString::fromStdString(Run_.State()));
    if (EncoderStatus_)
        EncoderStatus_->setText(Context_.Device && Context_.Device->IsOpen() ? "编码器已打开" : "编码器未打开");
    if (LinkStatus_)
        LinkStatus_->setText(QString::fromStdString(Run_.CompanionState()));
}

void TMainForm::ShowAccess(const TAccessSetting& access)
{
    const std::vector<std::string> lines = access.Lines();
    if (lines.empty())
        return;
    QStringList texts;
    for (const std::string& line : lines)
        texts << QString::fromStdString(line);
    // Kept in sight: the memo's lines scroll away.
    auto* label = new QLabel(texts.join("；"), statusBar());
    label->setObjectName("AccessStatus");
    statusBar()->addPermanentWidget(label);
}

QAction* TMainForm::AddAction(const char* name, const QString& caption, const QIcon& icon)
{
    auto* action = new QAction(icon, caption, this);
    action->setObjectName(name);
    return action;
}

void TMainForm::CreateCommands()
{
    QStyle* const look = style();
    QAction* const exit = AddAction("ExitAction", "退出(&X)", look->standardIcon(QStyle::SP_DialogCloseButton));
    QAction* const option =
        AddAction("OptionAction", "选项(&O)...", look->standardIcon(QStyle::SP_FileDialogDetailedView));
    QAction* const test = AddAction("TestAction", "测试(&T)", QIcon());
    QAction* const changePassword =
        AddAction("ChangePasswordAction", "更改管理员密码(&C)", look->standardIcon(QStyle::SP_DialogApplyButton));
    QAction* const about = AddAction("AboutAction", "关于(&A)...", look->standardIcon(QStyle::SP_MessageBoxInformation));
    connect(exit, &QAction::triggered, this, &TMainForm::ExitActionExecute);
    connect(option, &QAction::triggered, this, &TMainForm::OptionActionExecute);
    connect(test, &QAction::triggered, this, &TMainForm::TestActionExecute);
    connect(changePassword, &QAction::triggered, this, &TMainForm::ChangePasswordActionExecute);
    connect(about, &QAction::triggered, this, &TMainForm::AboutActionExecute);

    ToolBar_->setObjectName("ToolBar");
    ToolBar_->setMovable(false);
    ToolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar_->addAction(option);
    ToolBar_->addAction(changePassword);
    ToolBar_->addSeparator();
    ToolBar_->addAction(about);
    ToolBar_->addSeparator();
    ToolBar_->addAction(exit);
    addToolBar(ToolBar_);

    menuBar()->setObjectName("MainMenu");
    menuBar()->addMenu("文件(&F)")->addAction(exit);
    QMenu* const tools = menuBar()->addMenu("工具(&T)");
    tools->addAction(option);
    tools->addAction(test);
    tools->addSeparator();
    tools->addAction(changePassword);
    menuBar()->addMenu("帮助(&H)")->addAction(about);
}

void TMainForm::AppendLine(const std::string& line)
{
    InfoMemo_->appendPlainText(QString::fromStdString(line));
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!ClosingForSystem_ && !CheckAdminPassword(this, Options_)) {
        event->ignore();
        return;
    }
    event->accept();
    // A test dialog's call waiting for the lane gives up first, rather than the stop waiting for it.
    Calls_.Stop();
    WorkerStuck_ = !Run_.Stop();
    RefreshStatus();
    emit Closed();
}

void TMainForm::CloseForSystem()
{
    ClosingForSystem_ = true;
    Calls_.Stop();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->reject();
    close();
}

void TMainForm::ExitActionExecute()
{
    close();
}

void TMainForm::OptionActionExecute()
{
    if (CheckAdminPassword(this, Options_))
        KindInfo(Kind_).ShowOptions(Context_);
}

void TMainForm::TestActionExecute()
{
    switch (KindInfo(Kind_).Test) {
    case TKindTest::CardDialog:
        if (Context_.Device)
            ShowDoorlockTestForm(Context_, Calls_, this);
        break;
    case TKindTest::GuestRecord:
        if (Context_.PoliceDevice)
            ShowGuestRecord();
        break;
    case TKindTest::MemberDialog:
        if (Context_.MemberDevice)
            ShowMemberTestForm(Context_.MemberDevice, Calls_, this);
        break;
    }
}

void TMainForm::ShowGuestRecord()
{
    struct TFetched {
        std::optional<std::string> Document;
        std::string Failure;
    };
    // Owned by the call too: one given up on may still end after this returns.
    auto fetched = std::make_shared<TFetched>();
    // In turn for fetching and formatting only, never while the box waits.
    const bool done = Calls_.Run([device = Context_.PoliceDevice, fetched] {
        try {
            if (const std::optional<TGuestInfo> guest = device->GetGuestInfo())
                fetched->Document = GuestToXml(*guest);
        } catch (const TGuestError& error) {
            fetched->Failure = error.what();
        }
    });
    if (!done)
        return;
    if (!fetched->Failure.empty())
        TMessageBox::ShowError(this, QString::fromStdString(fetched->Failure));
    else
        TMessageBox::Plain(this, fetched->Document ? QString::fromStdString(*fetched->Document)
                                                   : QString("当前没有旅客记录。"));
}

void TMainForm::ChangePasswordActionExecute()
{
    if (CheckAdminPassword(this, Options_))
        ChangeAdminPassword(this, Options_, *Context_.Log);
}

void TMainForm::AboutActionExecute()
{
    TAboutForm form(Kind_);
    form.exec();
}

TOperatorWait WindowWait(TInterfaceKind kind)
{
    TOperatorWait wait;
    // Paints and timers, and the stop signal's notifier; not the operator's clicks, which would
    // start another call inside this one.
    wait.Meanwhile = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    const QString busy = KindInfo(kind).Encoder ? "编码器忙，请稍后再试。" : "设备忙，请稍后再试。";
    wait.TellBusy = [busy] { TMessageBox::ShowError(QApplication::activeWindow(), busy); };
    return wait;
}

TRunEnd ShowInterface(TInterfaceKind kind, const TCardContext& context, TOperatorSettings& options,
                      std::mutex& requestLock, const TServeSetting& setting, TRunCompanions companions,
                      const TStopWatch& watchStop)
{
    auto form = std::make_unique<TMainForm>(kind, context, options, requestLock, setting, nullptr,
                                            std::move(companions));
    QEventLoop loop;
    QObject::connect(form.get(), &TMainForm::Closed, &loop, &QEventLoop::quit);
    std::shared_ptr<void> watching;
    if (watchStop)
        watching = watchStop([&form] { form->CloseForSystem(); });
    form->show();
    loop.exec();
    watching.reset();
    return form->WorkerStuck() ? TRunEnd::WorkerStuck : TRunEnd::Stopped;
}
