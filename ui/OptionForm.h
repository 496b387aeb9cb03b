#pragma once

#include <mutex>

#include <QDialog>

class QLineEdit;
class TOption;

/// The dialog in which the operator types the hotel code. OK saves it to Option.ini; the encoder
/// uses it from its next opening on.
class TOptionForm : public QDialog {
    Q_OBJECT

public:
    /// `requestLock` is held while the option is changed and saved.
    TOptionForm(TOption& option, std::mutex& requestLock, QWidget* parent = nullptr);

private:
    void OKBtnClick();

    TOption& Option_;
    std::mutex& RequestLock_;
    QLineEdit* HotelSnEdit_;
};

/// Shows the hotel-code dialog modally, without an owner, and destroys it when it closes.
void ShowOptionForm(TOption& option, std::mutex& requestLock);
