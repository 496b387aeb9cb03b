#pragma once

#include <mutex>

#include <QMainWindow>

#include "host/InterfaceRun.h"

class QPlainTextEdit;
class QToolBar;

/// The main window: the listener runs while it is open, its start and stop lines in InfoMemo.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    TMainForm(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock,
              QWidget* parent = nullptr);

    QPlainTextEdit* InfoMemo() const { return InfoMemo_; }
    TListener& Listener() { return Run_.Listener(); }
    /// Whether the window closed with a request still being handled past the stop's wait.
    bool WorkerStuck() const { return WorkerStuck_; }

signals:
    /// The window has accepted a close: the listener has stopped.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void AppendLine(const std::string& line);

    QPlainTextEdit* InfoMemo_;
    QToolBar* ToolBar_;
    TInterfaceRun Run_;
    bool WorkerStuck_ = false;
};

/// Shows the main window of `kind` and returns when it has closed and been destroyed.
TRunEnd ShowInterface(TInterfaceKind kind, const TCardContext& context, std::mutex& requestLock);
