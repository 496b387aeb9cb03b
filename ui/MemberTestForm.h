#pragma once

#include <memory>

#include <QDialog>

#include "server/OperatorCalls.h"

class QComboBox;
class QLineEdit;
class TBaseMember;

/// The member-card test dialog: open, beep and close the device, read a card, write a card number.
/// Each button takes the request lock for its device call, as requests do.
class TMemberTestForm : public QDialog {
    Q_OBJECT

public:
    TMemberTestForm(std::shared_ptr<TBaseMember> device, TOperatorCalls& calls, QWidget* parent = nullptr);

    void ReadCardBtnClick();
    void WriteCardBtnClick();

private:
    /// Runs `operation` on the device under the request lock; false when it was given up.
    template <typename Operation>
    bool WithDevice(Operation operation);

    const std::shared_ptr<TBaseMember> Device_;
    TOperatorCalls& Calls_;
    QComboBox* ChannelCmb;
    QLineEdit* CardNoEdit;
    QLineEdit* PasswordEdit;
};

/// Shows the member-card test dialog modally and destroys it when it closes.
void ShowMemberTestForm(std::shared_ptr<TBaseMember> device, TOperatorCalls& calls, QWidget* parent);
