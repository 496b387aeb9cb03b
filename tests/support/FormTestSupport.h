#pragma once

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QString>
#include <QWidget>

class QApplication;

/// The one application object of a window test program.
QApplication& Application();

/// The child of `form` named `name`; a missing one fails the test.
template <typename T>
T& Child(const QWidget& form, const char* name)
{
    T* child = form.findChild<T*>(name);
    if (child == nullptr)
        throw std::logic_error(std::string("no control ") + name);
    return *child;
}

/// Calls `show`, which opens a modal dialog, and runs `drive` on that dialog from its event loop;
/// whatever modal window is still open afterwards is closed, so that `show` returns.
void DriveModal(const std::function<void()>& show, const std::function<void(QWidget&)>& drive);

/// Closes every modal window a failed test left open.
void CloseLeftoverModals();

/// A message box as a test saw it.
struct TShownBox {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
    /// Whether the request lock was held while the box waited (it never may be).
    bool LockHeld;
};

/// While it lives, every message box is answered with OK at once and kept in Shown.
class TBoxRecorder {
public:
    /// `requestLock`: the lock each box notes as held or not; none: never held.
    explicit TBoxRecorder(std::mutex* requestLock = nullptr);
    ~TBoxRecorder();
    TBoxRecorder(const TBoxRecorder&) = delete;
    TBoxRecorder& operator=(const TBoxRecorder&) = delete;

    std::vector<TShownBox> Shown;
};
