/*
 * Funnels the four captioned helpers through Show(), which either asks a shared hook or runs a
 * modal box and returns the button chosen.
 */
#include "widgets/MessageBox.h"

#include <QCoreApplication>

namespace {
std::function<QMessageBox::StandardButton(const TMessageBox::TRequest&)> Hook;
}

QMessageBox::StandardButton TMessageBox::Show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                              const QString& text, QMessageBox::StandardButtons buttons)
{
    // The hook sees neither the parent nor the offered buttons, and its answer is returned
    // unchecked.
    if (Hook)
        return Hook(TRequest{icon, caption, text});
    QMessageBox box(icon, caption, text, buttons, parent);
    // exec() blocks until the box closes; its int result is the standard button's value, hence the
    // cast.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TMessageBox::ShowError(QWidget* parent, const QString& text)
{
    Show(parent, QMessageBox::Critical, QCoreApplication::applicationName(), text);
}

void TMessageBox::SetHookForTesting(std::function<QMessageBox::StandardButton(const TRequest&)> hook)
{
    // Replaces any earlier hook; an empty function brings real boxes back.
    Hook = std::move(hook);
}

void TMessageBox::Refuse(QWidget* parent, const QString& text)
{
    Show(parent, QMessageBox::Critical, "提示", text);
}

void TMessageBox::Inform(QWidget* parent, const QString& text)
{
    Show(parent, QMessageBox::Information, "提示", text);
}

void TMessageBox::Plain(QWidget* parent, const QString& text)
{
    Show(parent, QMessageBox::NoIcon, QCoreApplication::applicationName(), text);
}
