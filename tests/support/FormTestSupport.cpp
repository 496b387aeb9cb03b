#include "support/FormTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "support/RecordingDoorlock.h"
#include "widgets/MessageBox.h"

namespace {

QApplication* App = nullptr;

/// Ends the application after the last test: at exit, Qt's own static objects that the
/// application's input devices need are gone before a static application would be.
class TApplicationEnd : public testing::Environment {
public:
    void TearDown() override
    {
        delete App;
        App = nullptr;
    }
};

testing::Environment* const ApplicationEnd = testing::AddGlobalTestEnvironment(new TApplicationEnd);

} // namespace

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "lockgate_test";
    static char* argv[] = {name, nullptr};
    if (App == nullptr)
        App = new QApplication(argc, argv);
    return *App;
}

void DriveModal(const std::function<void()>& show, const std::function<void(QWidget&)>& drive)
{
    QTimer::singleShot(0, [&drive] {
        // An exception must not cross Qt's event loop.
        try {
            if (QWidget* modal = QApplication::activeModalWidget())
                drive(*modal);
            else
                ADD_FAILURE() << "no modal dialog is open";
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        CloseLeftoverModals();
    });
    show();
}

void CloseLeftoverModals()
{
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal)
            modal->hide();
    }
}

TBoxRecorder::TBoxRecorder(std::mutex* requestLock)
{
    TMessageBox::SetHookForTesting([this, requestLock](const TMessageBox::TRequest& request) {
        Shown.push_back({request.Icon, request.Caption, request.Text, requestLock != nullptr && LockHeld(*requestLock)});
        return QMessageBox::Ok;
    });
}

TBoxRecorder::~TBoxRecorder()
{
    TMessageBox::SetHookForTesting(nullptr);
}
