#include "ui/DoorlockTestForm.h"

#include <memory>

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "base/DateTime.h"
#include "device/BaseDoorlock.h"
#include "widgets/MessageBox.h"

namespace {

/// The platform's font, made smaller until a date-time fits the 121-pixel stay edits: the
/// dialog's positions were laid out for a smaller font than most platforms use.
QFont FittingFont(const QWidget& form)
{
    // Inside an edit: its frame on each side, two pixels either side of the text, the cursor.
    const int room = 121 - 2 * form.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 5;
    QFont font = form.font();
    int pixels = QFontInfo(font).pixelSize();
    while (pixels > 8 && QFontMetrics(font).horizontalAdvance("0000-00-00 00:00:00") > room)
        font.setPixelSize(--pixels);
    return font;
}

} // namespace

TDoorlockTestForm::TDoorlockTestForm(const TCardContext& context, TOperatorCalls& calls, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), Context_(context), Calls_(calls)
{
    setWindowTitle("测试");
    setFixedSize(599, 394);
    setModal(true);
    setFont(FittingFont(*this));

    // Created in tab order.
    QPushButton* openPort = AddButton("OpenPortBtn", "打开串口", 144, 24);
    QPushButton* beep = AddButton("beepBtn", "Beep", 280, 24);
    QPushButton* closePort = AddButton("ClosePortBtn", "关闭串口", 424, 24);
    AddLabel("Label2", "楼号:", 104, 152);
    RoomBuildingCodeTxt_ = AddEdit("RoomBuildingCodeTxt", "00", 160, 152, 71);
    AddLabel("Label3", "楼层:", 248, 152);
    RoomFloorCodeTxt_ = AddEdit("RoomFloorCodeTxt", "01", 280, 152, 71);
    AddLabel("Label4", "房号:", 392, 152);
    RoomNoTxt_ = AddEdit("RoomNoTxt", "01", 424, 152, 71);
    AddLabel("Label7", "起始时间：", 96, 200);
    CheckInDateTimeTxt_ = AddEdit("CheckInDateTimeTxt", "", 160, 200, 121);
    AddLabel("Label8", "到", 304, 200);
    CheckOutDateTimeTxt_ = AddEdit("CheckOutDateTimeTxt", "", 336, 200, 121);
    IsCopyCheckBox_ = new QCheckBox("复制", this);
    IsCopyCheckBox_->setObjectName("IsCopyCheckBox");
    IsCopyCheckBox_->setGeometry(320, 256, 57, 17);
    QPushButton* writeCard = AddButton("WriteCardBtn", "写卡", 424, 248);
    AddLabel("Label1", "卡号", 104, 312);
    CardNoTxt_ = AddEdit("CardNoTxt", "", 160, 304, 121);
    QPushButton* readCard = AddButton("ReadCardBtn", "读卡", 320, 304);
    QPushButton* eraseCard = AddButton("EraseCardBtn", "销卡", 424, 304);

    connect(openPort, &QPushButton::clicked, this, &TDoorlockTestForm::OpenPortBtnClick);
    connect(beep, &QPushButton::clicked, this, &TDoorlockTestForm::beepBtnClick);
    connect(closePort, &QPushButton::clicked, this, &TDoorlockTestForm::ClosePortBtnClick);
    connect(writeCard, &QPushButton::clicked, this, &TDoorlockTestForm::WriteCardBtnClick);
    connect(readCard, &QPushButton::clicked, this, &TDoorlockTestForm::ReadCardBtnClick);
    connect(eraseCard, &QPushButton::clicked, this, &TDoorlockTestForm::EraseCardBtnClick);

    FormCreate();
}

QPushButton* TDoorlockTestForm::AddButton(const char* name, const QString& text, int left, int top)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setGeometry(left, top, 75, 25);
    return button;
}

QLineEdit* TDoorlockTestForm::AddEdit(const char* name, const QString& text, int left, int top, int width)
{
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(name);
    edit->setGeometry(left, top, width, 21);
    return edit;
}

void TDoorlockTestForm::AddLabel(const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
}

void TDoorlockTestForm::done(int result)
{
    Closed_.request_stop();
    QDialog::done(result);
}

bool TDoorlockTestForm::Carry(std::function<void()> work)
{
    return Calls_.Run(std::move(work), Closed_.get_token());
}

bool TDoorlockTestForm::CarryCard(std::string type, std::string room, std::function<bool()> work)
{
    return Calls_.RunCard(std::move(type), std::move(room), std::move(work), Closed_.get_token());
}

void TDoorlockTestForm::FormCreate()
{
    const TDateTime now = Context_.Now();
    CheckInDateTimeTxt_->setText(QString::fromStdString(FormatDateTime(ShiftMinutes(now, -60))));
    CheckOutDateTimeTxt_->setText(QString::fromStdString(FormatDateTime(ShiftMinutes(now, 48 * 60))));
}

void TDoorlockTestForm::OpenPortBtnClick()
{
    if (Context_.Device)
        Carry([device = Context_.Device] { device->OpenPort(); });
}

void TDoorlockTestForm::beepBtnClick()
{
    if (Context_.Device)
        Carry([device = Context_.Device] { device->Beep(); });
}

void TDoorlockTestForm::ClosePortBtnClick()
{
    if (Context_.Device)
        Carry([device = Context_.Device] { device->ClosePort(); });
}

void TDoorlockTestForm::WriteCardBtnClick()
{
    TTestCard card;
    card.BuildingCode = RoomBuildingCodeTxt_->text().toStdString();
    card.FloorCode = RoomFloorCodeTxt_->text().toStdString();
    card.RoomCode = RoomNoTxt_->text().toStdString();
    // Both times are read before the call takes its turn: a box must never hold up the requests.
    const std::optional<TDateTime> checkIn = ReadDateTime(CheckInDateTimeTxt_);
    if (!checkIn)
        return;
    const std::optional<TDateTime> checkOut = ReadDateTime(CheckOutDateTimeTxt_);
    if (!checkOut)
        return;
    card.CheckIn = *checkIn;
    card.CheckOut = *checkOut;
    card.IsCopy = IsCopyCheckBox_->isChecked();
    CarryCard("IssueCard", card.RoomCode, [context = Context_, card] { return WriteTestCard(context, card).Success; });
}

std::optional<TDateTime> TDoorlockTestForm::ReadDateTime(QLineEdit* edit)
{
    const std::string text = edit->text().toStdString();
    const std::optional<TDateTime> value = ParseDateTime(text);
    if (!value)
        TMessageBox::ShowError(this, QString::fromStdString("\"" + text + "\" is not a date-time"));
    return value;
}

void TDoorlockTestForm::ReadCardBtnClick()
{
    // Owned by the call too: one given up on may still end after this returns.
    auto result = std::make_shared<TCardResult>();
    if (CarryCard("ReadCard", "", [context = Context_, result] {
            *result = ReadCard(context);
            return result->Success;
        }))
        CardNoTxt_->setText(QString::number(result->CardNo));
}

void TDoorlockTestForm::EraseCardBtnClick()
{
    CarryCard("EraseCard", "", [context = Context_] { return EraseCard(context); });
}

void ShowDoorlockTestForm(const TCardContext& context, TOperatorCalls& calls, QWidget* parent)
{
    TDoorlockTestForm form(context, calls, parent);
    form.exec();
}
