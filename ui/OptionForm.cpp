#include "ui/OptionForm.h"

#include <stdexcept>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "settings/OperatorSettings.h"
#include "widgets/MessageBox.h"

TOptionForm::TOptionForm(TOperatorSettings& option, TLog& log, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), Option_(option), Log_(log),
      HotelSnEdit_(new QLineEdit(QString::fromStdString(option.Sn()), this))
{
    setWindowTitle("Tarvik智能门锁V5.8接口配置");
    setFixedSize(329, 178);
    setModal(true);

    auto* label = new QLabel("请在此输入40位酒店序列号：", this);
    label->setObjectName("Label4");
    label->move(12, 24);
    label->adjustSize();
    HotelSnEdit_->setObjectName("HotelSnEdit");
    HotelSnEdit_->setGeometry(12, 56, 305, 21);

    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("OKBtn");
    ok->setGeometry(72, 120, 75, 25);
    ok->setDefault(true);
    auto* cancel = new QPushButton("取消", this);
    cancel->setObjectName("CancelBtn");
    cancel->setGeometry(184, 120, 75, 25);
    connect(ok, &QPushButton::clicked, this, &TOptionForm::OKBtnClick);
    // The dialog's Escape rejects too.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TOptionForm::OKBtnClick()
{
    try {
        Option_.ChangeSn(HotelSnEdit_->text().toStdString(), "窗口", Log_);
    } catch (const std::runtime_error& error) {
        // The old code stays in force; the dialog stays open for another try or Cancel.
        TMessageBox::ShowError(this, QString::fromStdString(error.what()));
        return;
    }
    TMessageBox::Inform(this, "请重新启动程序,以启用设置的参数！");
    accept();
}

void ShowOptionForm(TOperatorSettings& option, TLog& log)
{
    TOptionForm form(option, log);
    form.exec();
}
