#pragma once

#include <QDialog>

class QLineEdit;
class TLog;
class TOperatorSettings;

/// Sets a new administrator password: stored hashed, and in force once it is saved.
class TChangePasswordForm : public QDialog {
    Q_OBJECT

public:
    /// The change, or why it failed, goes to `log`.
    TChangePasswordForm(TOperatorSettings& options, TLog& log, QWidget* parent = nullptr);

private:
    void btnOKClick();

    TOperatorSettings& Options_;
    TLog& Log_;
    QLineEdit* edtPswd_;
    QLineEdit* edtConfirmPswd_;
};

/// Shows the dialog modally. It does not ask for the current password: the caller has.
void ChangeAdminPassword(QWidget* parent, TOperatorSettings& options, TLog& log);
