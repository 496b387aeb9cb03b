#pragma once

#include <mutex>

#include <QDialog>

class QLineEdit;
class TSysOption;

/// Sets a new administrator password: stored hashed, in force at once and saved to Option.ini.
class TChangePasswordForm : public QDialog {
    Q_OBJECT

public:
    /// `requestLock` is held around the save, which other users of Option.ini may run into.
    TChangePasswordForm(TSysOption& options, std::mutex& requestLock, QWidget* parent = nullptr);

private:
    void btnOKClick();

    TSysOption& Options_;
    std::mutex& RequestLock_;
    QLineEdit* edtPswd_;
    QLineEdit* edtConfirmPswd_;
};

/// Shows the dialog modally. It does not ask for the current password: the caller has.
void ChangeAdminPassword(QWidget* parent, TSysOption& options, std::mutex& requestLock);
