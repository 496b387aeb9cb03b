#include "host/MainForm.h"

#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include "host/InterfaceKind.h"
#include "host/MessageBox.h"
#include "host/MessageHandler.h"

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), InfoMemo_(new QPlainTextEdit(this)), ToolBar_(new QToolBar(this)),
      Listener_(CreateMessageHandler)
{
    const QString title = QString::fromStdString(InterfaceTitle(InterfaceKind));
    QCoreApplication::setApplicationName(title);
    setWindowTitle(title);
    resize(873, 500);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    ToolBar_->setObjectName("ToolBar");
    ToolBar_->setMovable(false);
    addToolBar(ToolBar_);
    menuBar()->setObjectName("MainMenu");
    statusBar()->setObjectName("StatusBar");
    statusBar()->setSizeGripEnabled(true);

    InfoMemo_->setObjectName("InfoMemo");
    InfoMemo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    InfoMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    InfoMemo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCentralWidget(InfoMemo_);

    StartListener();
}

TMainForm::~TMainForm()
{
    Listener_.Stop();
}

void TMainForm::StartListener()
{
    const int port = ListenerPort(InterfaceKind);
    // The start line comes first, so that it stands also when the port cannot be bound.
    AppendLine(ListenerStartLine(InterfaceKind));
    try {
        Listener_.Start(port);
    } catch (const std::exception& e) {
        TMessageBox::ShowError(this, QString::fromStdString(e.what()));
    }
}

void TMainForm::StopListener()
{
    if (!Listener_.Stop()) {
        TMessageBox::ShowError(this, "Terminate Thread Timeout");
        return;
    }
    AppendLine(ListenerStopLine());
}

void TMainForm::AppendLine(const std::string& line)
{
    InfoMemo_->appendPlainText(QString::fromStdString(line));
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    StopListener();
    emit Closed();
}

void ShowInterface(TBaseDoorlock* device)
{
    SelectDoorlockInterface(device);
    auto* form = new TMainForm;
    QEventLoop loop;
    QObject::connect(form, &TMainForm::Closed, &loop, &QEventLoop::quit);
    form->show();
    loop.exec();
    delete form;
}
