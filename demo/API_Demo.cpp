#include "demo/API_Demo.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

#include "base/DateTime.h"
#include "device/CardNumber.h"
#include "device/Encoder.h"
#include "device/EncoderWords.h"
#include "device/ResultMessage.h"
#include "widgets/MessageBox.h"

namespace {

template <typename T>
T* Place(T* widget, const char* name, const QRect& geometry)
{
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    return widget;
}

QLabel* AddLabel(QWidget* parent, const char* name, const char* text, const QRect& geometry,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    QLabel* label = Place(new QLabel(text, parent), name, geometry);
    label->setAlignment(alignment);
    return label;
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* text, const QRect& geometry)
{
    return Place(new QPushButton(text, parent), name, geometry);
}

/// A date picker's date joined with a time picker's time of day.
TDateTime Joined(const QDateEdit* date, const QTimeEdit* time)
{
    const QDate d = date->date();
    const QTime t = time->time();
    return EncodeDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 0}).value_or(0);
}

} // namespace

TAPI_Demo::TAPI_Demo(std::string messageDir, QWidget* parent)
    : QWidget(parent), MessageDir_(std::move(messageDir))
{
    setWindowTitle("Hotel lock system SDK V5.8");
    // 472 × 448 with the window's frame.
    resize(464, 420);

    AddLabel(this, "Label2", "请输入序列号:", QRect(24, 16, 200, 20));
    LockPath_Ed = Place(new QLineEdit(this), "LockPath_Ed", QRect(24, 40, 416, 26));
    EncodeInit_Bt = AddButton(this, "EncodeInit_Bt", "[1] EncodA0", QRect(24, 80, 200, 30));
    EncodeExit_Bt = AddButton(this, "EncodeExit_Bt", "EncodeExit", QRect(240, 80, 200, 30));

    const QDate fixedDate(2001, 7, 2);
    const QTime fixedTime(11, 22, 10);
    const auto addRow = [&](const char* labelName, const char* labelText, const char* dateName,
                            const char* timeName, int top, QDateEdit*& date, QTimeEdit*& time) {
        AddLabel(this, labelName, labelText, QRect(24, top, 88, 26), Qt::AlignRight | Qt::AlignVCenter);
        date = Place(new QDateEdit(fixedDate, this), dateName, QRect(120, top, 200, 26));
        date->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
        time = Place(new QTimeEdit(fixedTime, this), timeName, QRect(330, top, 110, 26));
        time->setDisplayFormat("HH:mm:ss");
    };
    addRow("Label3", "From time:", "SD_GQI_Dtp", "ST_GQI_Dtp", 136, SD_GQI_Dtp, ST_GQI_Dtp);
    addRow("Label4", "Until time:", "ED_GQI_Dtp", "ET_GQI_Dtp", 172, ED_GQI_Dtp, ET_GQI_Dtp);

    AddLabel(this, "Label5", "Room number:", QRect(24, 228, 96, 26));
    se_Room1 = Place(new QSpinBox(this), "se_Room1", QRect(120, 228, 100, 26));
    se_Room1->setRange(0, 100000);
    se_Room1->setValue(301);
    EncodeGuestCard_Bt = AddButton(this, "EncodeGuestCard_Bt", "[2]Encode guest card", QRect(240, 226, 200, 30));
    ReadCard_Bt = AddButton(this, "ReadCard_Bt", "Verify card", QRect(240, 270, 200, 30));
    ClearCard_Bt = AddButton(this, "ClearCard_Bt", "[3] Revoke card", QRect(240, 314, 200, 30));

    connect(EncodeInit_Bt, &QPushButton::clicked, this, &TAPI_Demo::EncodeInit_BtClick);
    connect(EncodeExit_Bt, &QPushButton::clicked, this, &TAPI_Demo::EncodeExit_BtClick);
    connect(EncodeGuestCard_Bt, &QPushButton::clicked, this, &TAPI_Demo::EncodeGuestCard_BtClick);
    connect(ReadCard_Bt, &QPushButton::clicked, this, &TAPI_Demo::ReadCard_BtClick);
    connect(ClearCard_Bt, &QPushButton::clicked, this, &TAPI_Demo::ClearCard_BtClick);
    SetOpen(false);
}

void TAPI_Demo::SetOpen(bool open)
{
    EncodeInit_Bt->setEnabled(!open);
    for (QPushButton* button : {EncodeExit_Bt, EncodeGuestCard_Bt, ReadCard_Bt, ClearCard_Bt})
        button->setEnabled(open);
}

void TAPI_Demo::EncodeInit_BtClick()
{
    const std::optional<std::string> code = Encoder::HotelCode(LockPath_Ed->text().toStdString());
    if (!code) {
        TMessageBox::Plain(this, "序列号输入错误!");
        LockPath_Ed->setFocus();
        return;
    }
    const int16_t result = Encoder::Open(*code);
    if (result == Encoder::Ok)
        SetOpen(true);
    else
        MakeCardMsgBox(result);
}

void TAPI_Demo::EncodeExit_BtClick()
{
    Encoder::Close();
    SetOpen(false);
}

void TAPI_Demo::EncodeGuestCard_BtClick()
{
    // A developer's tool: the room goes to the library as its low 16 bits, as typed.
    const auto room = static_cast<uint16_t>(se_Room1->value());
    std::array<uint16_t, 4> serial{};
    MakeCardMsgBox(Encoder::MakeGuestCard(room, true, TimeWords(Joined(SD_GQI_Dtp, ST_GQI_Dtp)),
                                          TimeWords(Joined(ED_GQI_Dtp, ET_GQI_Dtp)), serial));
}

void TAPI_Demo::ReadCard_BtClick()
{
    TEncoderCard card;
    const int16_t result = Encoder::ReadCard(card);
    if (result == Encoder::Ok)
        TMessageBox::Plain(this, QString::fromStdString("Card serial number:" + CardText(card.Serial.data())));
    else
        MakeCardMsgBox(result);
}

void TAPI_Demo::ClearCard_BtClick()
{
    MakeCardMsgBox(Encoder::ClearCard());
}

void TAPI_Demo::MakeCardMsgBox(int16_t code)
{
    TMessageBox::Show(this, QMessageBox::Information, "Information" + QString::number(code),
                      QString::fromStdString(ReadResultMessage(MessageDir_, code)));
}
