#include "ui/MemberTestForm.h"

#include <memory>
#include <string>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "device/BaseMember.h"

namespace {

template <typename T>
T* Place(T* widget, const char* name, const QRect& geometry)
{
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    return widget;
}

} // namespace

TMemberTestForm::TMemberTestForm(std::shared_ptr<TBaseMember> device, TOperatorCalls& calls, QWidget* parent)
    : QDialog(parent), Device_(std::move(device)), Calls_(calls)
{
    setWindowTitle("测试");
    setFixedSize(441, 311);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* openPort = Place(new QPushButton("打开串口", this), "OpenPortBtn", QRect(24, 16, 75, 25));
    auto* beep = Place(new QPushButton("Beep", this), "beepBtn", QRect(160, 16, 75, 25));
    auto* closePort = Place(new QPushButton("关闭串口", this), "ClosePortBtn", QRect(296, 16, 75, 25));
    Place(new QLabel("类型", this), "Label3", QRect(94, 81, 50, 21));
    ChannelCmb = Place(new QComboBox(this), "ChannelCmb", QRect(150, 77, 169, 25));
    ChannelCmb->setEditable(true);
    ChannelCmb->addItems({"酒店会员卡", "Quorvel联盟卡"});
    Place(new QLabel("卡号", this), "Label1", QRect(94, 125, 50, 21));
    CardNoEdit = Place(new QLineEdit(this), "CardNoEdit", QRect(150, 125, 169, 21));
    Place(new QLabel("密码:", this), "Label2", QRect(94, 165, 50, 21));
    PasswordEdit = Place(new QLineEdit(this), "PasswordEdit", QRect(150, 165, 169, 21));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    auto* read = Place(new QPushButton("读卡", this), "ReadCardBtn", QRect(118, 221, 75, 25));
    auto* write = Place(new QPushButton("写卡", this), "WriteCardBtn", QRect(238, 221, 75, 25));
    for (QPushButton* button : {openPort, beep, closePort, read, write})
        button->setAutoDefault(false);

    connect(openPort, &QPushButton::clicked, this, [this] { WithDevice([](TBaseMember& d) { d.OpenPort(); }); });
    connect(beep, &QPushButton::clicked, this, [this] { WithDevice([](TBaseMember& d) { d.Beep(); }); });
    connect(closePort, &QPushButton::clicked, this, [this] { WithDevice([](TBaseMember& d) { d.ClosePort(); }); });
    connect(read, &QPushButton::clicked, this, &TMemberTestForm::ReadCardBtnClick);
    connect(write, &QPushButton::clicked, this, &TMemberTestForm::WriteCardBtnClick);
}

template <typename Operation>
bool TMemberTestForm::WithDevice(Operation operation)
{
    // The operation owns what it uses: one given up on may still end after this returns.
    return Calls_.Run([device = Device_, operation] { operation(*device); });
}

void TMemberTestForm::ReadCardBtnClick()
{
    const int32_t channel = ChannelOfCardKind(ChannelCmb->currentText().toStdString());
    struct TRead {
        std::string CardNo, Password, ExpireDate, GuestName, Score;
    };
    auto read = std::make_shared<TRead>();
    if (!WithDevice([read, channel](TBaseMember& d) {
            d.ReadMemberCard(false, read->CardNo, read->Password, read->ExpireDate, read->GuestName, read->Score,
                             channel);
        }))
        return;
    // Shown whatever the device answered: as it gave them, the card number not cleaned.
    CardNoEdit->setText(QString::fromStdString(read->CardNo));
    PasswordEdit->setText(QString::fromStdString(read->Password));
}

void TMemberTestForm::WriteCardBtnClick()
{
    const int32_t channel = ChannelOfCardKind(ChannelCmb->currentText().toStdString());
    const std::string cardNo = CardNoEdit->text().toStdString();
    WithDevice([cardNo, channel](TBaseMember& d) { d.WriteMemberCard(cardNo, "", "", "", channel); });
}

void ShowMemberTestForm(std::shared_ptr<TBaseMember> device, TOperatorCalls& calls, QWidget* parent)
{
    TMemberTestForm form(std::move(device), calls, parent);
    form.exec();
}
