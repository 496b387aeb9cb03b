#pragma once

#include <QMainWindow>

#include "host/Listener.h"

class QPlainTextEdit;
class QToolBar;
class TBaseDoorlock;

/// The main window: the listener's start and stop lines in InfoMemo, the listener running while
/// the window is open.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    QPlainTextEdit* InfoMemo() const { return InfoMemo_; }
    TListener& Listener() { return Listener_; }

signals:
    /// The window has accepted a close: the listener has stopped.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void StartListener();
    void StopListener();
    void AppendLine(const std::string& line);

    QPlainTextEdit* InfoMemo_;
    QToolBar* ToolBar_;
    TListener Listener_;
};

/// Selects the door-lock interface with `device`, shows the main window and returns when it has
/// closed and been destroyed.
void ShowInterface(TBaseDoorlock* device);
