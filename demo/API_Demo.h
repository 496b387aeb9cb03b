#pragma once

#include <cstdint>
#include <string>

#include <QWidget>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

/// The encoder demo: open the encoder with a hotel code, encode a guest card for a room and a time
/// span, verify it, revoke it, close the encoder. It talks to the library directly.
class TAPI_Demo : public QWidget {
    Q_OBJECT

public:
    /// `messageDir` (with a trailing separator) holds Db/EncodeMsg.ini, the result messages.
    explicit TAPI_Demo(std::string messageDir, QWidget* parent = nullptr);

    void EncodeInit_BtClick();
    void EncodeExit_BtClick();
    void EncodeGuestCard_BtClick();
    void ReadCard_BtClick();
    void ClearCard_BtClick();

    /// The result message of `code`, captioned "Information" and the code.
    void MakeCardMsgBox(int16_t code);

private:
    /// Open: only the close and card buttons work; closed: only the open button.
    void SetOpen(bool open);

    const std::string MessageDir_;
    QLineEdit* LockPath_Ed;
    QPushButton* EncodeInit_Bt;
    QPushButton* EncodeExit_Bt;
    QDateEdit* SD_GQI_Dtp;
    QTimeEdit* ST_GQI_Dtp;
    QDateEdit* ED_GQI_Dtp;
    QTimeEdit* ET_GQI_Dtp;
    QSpinBox* se_Room1;
    QPushButton* EncodeGuestCard_Bt;
    QPushButton* ReadCard_Bt;
    QPushButton* ClearCard_Bt;
};
