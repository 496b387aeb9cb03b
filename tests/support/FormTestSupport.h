#pragma once

#include <functional>
#include <stdexcept>
#include <string>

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
