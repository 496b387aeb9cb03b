#pragma once

#include <QDialog>

class QLineEdit;
class TLog;
class TOperatorSettings;

/// The dialog in which the operator types the hotel code. OK saves it as typed; the encoder uses it
/// from its next opening on.
class TOptionForm : public QDialog {
    Q_OBJECT

public:
    /// The change, or why it failed, goes to `log`.
    TOptionForm(TOperatorSettings& option, TLog& log, QWidget* parent = nullptr);

private:
    void OKBtnClick();

    TOperatorSettings& Option_;
    TLog& Log_;
    QLineEdit* HotelSnEdit_;
};

/// Shows the hotel-code dialog modally, without an owner, and destroys it when it closes.
void ShowOptionForm(TOperatorSettings& option, TLog& log);
