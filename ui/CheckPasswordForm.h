#pragma once

#include <QDialog>

class QLineEdit;
class TOperatorSettings;

/// The prompt for the administrator password: it closes with OK only after a matching entry.
class TCheckPasswordForm : public QDialog {
    Q_OBJECT

public:
    explicit TCheckPasswordForm(const TOperatorSettings& options, QWidget* parent = nullptr);

private:
    void btnOKClick();

    const TOperatorSettings& Options_;
    QLineEdit* edtPswd_;
};

/// Shows the prompt modally; true exactly when a matching password closed it.
bool CheckAdminPassword(QWidget* parent, const TOperatorSettings& options);
