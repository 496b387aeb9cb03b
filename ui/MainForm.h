#pragma once

#include <mutex>

#include <QMainWindow>

#include "cards/CardOperations.h"
#include "server/InterfaceRun.h"
#include "server/OperatorCalls.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QToolBar;
class TOperatorSettings;

/// The main window: the listener runs while it is open, its start and stop lines in InfoMemo; the
/// operator's commands (options, test, password, about, exit) on its tool bar and menus. Closing it
/// asks for the administrator password.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    /// `options` holds the administrator password; the commands use the device and the store of
    /// `context` under `requestLock`, as requests do. The interface serves as `setting` says; the
    /// status bar says what its access setting restricts, and the FIAS link's state.
    TMainForm(TInterfaceKind kind, const TCardContext& context, TOperatorSettings& options, std::mutex& requestLock,
              const TServeSetting& setting = {}, QWidget* parent = nullptr,
              TRunCompanions companions = {});

    QPlainTextEdit* InfoMemo() const { return InfoMemo_; }
    TListener& Listener() { return Run_.Listener(); }
    /// Whether the window closed with a request still being handled past the stop's wait.
    bool WorkerStuck() const { return WorkerStuck_; }
    /// The system asks the program to stop (SIGTERM, SIGINT): every open dialog is dismissed and the
    /// window closes without asking for the password, which nobody is there to type.
    void CloseForSystem();
    /// Puts the listener's, the encoder's and the FIAS link's present states in the status bar.
    void RefreshStatus();

signals:
    /// The window has accepted a close: the listener has stopped.
    void Closed();

protected:
    /// Every way of closing (the exit command, the close box, the system's close) comes here.
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddAction(const char* name, const QString& caption, const QIcon& icon);
    void CreateCommands();
    void AppendLine(const std::string& line);
    /// In a box, or on standard error once the system has asked the program to stop.
    void ShowError(const std::string& error);
    /// Puts what `access` restricts in the status bar, where it stays.
    void ShowAccess(const TAccessSetting& access);
    QLabel* AddStatus(const char* name);

    void ExitActionExecute();
    void OptionActionExecute();
    void TestActionExecute();
    void ChangePasswordActionExecute();
    void AboutActionExecute();
    /// The police kind's test: the guest document of the device's record in a plain box.
    void ShowGuestRecord();

    const TInterfaceKind Kind_;
    const TCardContext Context_;
    TOperatorSettings& Options_;
    QPlainTextEdit* InfoMemo_;
    QToolBar* ToolBar_;
    QLabel* ListenerStatus_;
    /// The door-lock kind's only: the other kinds have no encoder.
    QLabel* EncoderStatus_ = nullptr;
    /// Only with a FIAS link.
    QLabel* LinkStatus_ = nullptr;
    TInterfaceRun Run_;
    /// The test commands' device calls, in turn with the requests.
    TOperatorCalls Calls_;
    bool WorkerStuck_ = false;
    bool ClosingForSystem_ = false;
};

/// How the window of `kind` has its calls wait for the lane: it paints and hears of a stop
/// meanwhile, and a call given up because the encoder (or the kind's device) stayed busy is told in
/// a box.
TOperatorWait WindowWait(TInterfaceKind kind);

/// Arranges for `close` to be called, on the window's thread, when the system asks the program to
/// stop; what it gives keeps that arranged until it is released.
using TStopWatch = std::function<std::shared_ptr<void>(std::function<void()> close)>;

/// Shows the main window of `kind` and returns when it has closed and been destroyed.
TRunEnd ShowInterface(TInterfaceKind kind, const TCardContext& context, TOperatorSettings& options,
                      std::mutex& requestLock, const TServeSetting& setting, TRunCompanions companions = {},
                      const TStopWatch& watchStop = {});
