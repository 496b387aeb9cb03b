/*
 * Gives the form tests one shared QApplication and lets them operate a modal dialog while the call
 * that opened it is still blocking.
 */
#include "FormTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

QApplication& Application()
{
    // QApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "form_test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

void DriveModal(const std::function<void()>& show, const std::function<void(QWidget&)>& drive)
{
    // Queued before show() blocks, this runs in the dialog's own event loop. Capturing by
    // reference is sound because drive outlives the show() call below.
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
        // Closes the dialog even after a failure, as show() would otherwise not return.
        CloseLeftoverModals();
    });
    show();
}

void CloseLeftoverModals()
{
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        // A dialog may refuse to close; hiding it ends its modality, so the loop cannot run
        // forever.
        if (QApplication::activeModalWidget() == modal)
            modal->hide();
    }
}
