#include "host/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include "host/MessageBox.h"

TMainForm::TMainForm(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock, QWidget* parent)
    : QMainWindow(parent), InfoMemo_(new QPlainTextEdit(this)), ToolBar_(new QToolBar(this)),
      Run_(kind, context, requestLock,
           {[this](const std::string& line) { AppendLine(line); },
            [this](const std::string& error) { TMessageBox::ShowError(this, QString::fromStdString(error)); }})
{
    const QString title = QString::fromStdString(KindInfo(kind).Title);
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

    Run_.Start();
}

void TMainForm::AppendLine(const std::string& line)
{
    InfoMemo_->appendPlainText(QString::fromStdString(line));
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    WorkerStuck_ = !Run_.Stop();
    emit Closed();
}

TRunEnd ShowInterface(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock)
{
    auto form = std::make_unique<TMainForm>(kind, context, requestLock);
    QEventLoop loop;
    QObject::connect(form.get(), &TMainForm::Closed, &loop, &QEventLoop::quit);
    form->show();
    loop.exec();
    return form->WorkerStuck() ? TRunEnd::WorkerStuck : TRunEnd::Stopped;
}
