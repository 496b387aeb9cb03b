#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

/// Every message box of the program goes through here, so that tests can answer one without a
/// modal loop.
namespace TMessageBox {

struct TRequest {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
};

QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                 const QString& text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok);

/// The error report for an error nobody handled: the error icon, the program's title.
void ShowError(QWidget* parent, const QString& text);

/// A plain message: no icon, the program's title.
void Plain(QWidget* parent, const QString& text);
/// An operator dialog's refusal: captioned "提示", the error icon, an OK button.
void Refuse(QWidget* parent, const QString& text);
/// An operator dialog's success: captioned "提示", the information icon, an OK button.
void Inform(QWidget* parent, const QString& text);

/// While set, Show() asks the hook instead of opening a box.
void SetHookForTesting(std::function<QMessageBox::StandardButton(const TRequest&)> hook);

} // namespace TMessageBox
