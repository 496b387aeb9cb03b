#include "ui/ChangePasswordForm.h"

#include <stdexcept>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "settings/OperatorSettings.h"
#include "store/AdminPassword.h"
#include "widgets/MessageBox.h"
#include "widgets/WaitCursor.h"

namespace {

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

QLineEdit* AddPasswordEdit(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

TChangePasswordForm::TChangePasswordForm(TOperatorSettings& options, TLog& log, QWidget* parent)
    : QDialog(parent), Options_(options), Log_(log)
{
    setWindowTitle("更改管理员密码");
    setFixedSize(346, 163);

    auto* image = AddLabel(this, "Image1", {}, {16, 20, 48, 48});
    // The style's icons come at 32 pixels: centred rather than blurred by scaling.
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    image->setAlignment(Qt::AlignCenter);
    AddLabel(this, "Label1", "新密码：", {80, 24, 90, 22});
    AddLabel(this, "Label2", "新密码确认：", {80, 64, 90, 22});
    edtPswd_ = AddPasswordEdit(this, "edtPswd", {172, 22, 158, 26});
    edtConfirmPswd_ = AddPasswordEdit(this, "edtConfirmPswd", {172, 62, 158, 26});

    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("btnOK");
    ok->setGeometry(156, 118, 80, 28);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TChangePasswordForm::btnOKClick);

    auto* cancel = new QPushButton("取消", this);
    cancel->setObjectName("btnCancel");
    cancel->setGeometry(250, 118, 80, 28);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    edtPswd_->setFocus();
}

void TChangePasswordForm::btnOKClick()
{
    const std::string password = AdminPassword::Trim(edtPswd_->text().toStdString());
    if (password != AdminPassword::Trim(edtConfirmPswd_->text().toStdString())) {
        TMessageBox::Refuse(this, "您两次输入的密码不一致，请重新输入！");
        return;
    }
    try {
        TWaitCursor wait;
        // A save that fails leaves the old password in force.
        Options_.ChangePassword(AdminPassword::Hash(password), "窗口", Log_);
    } catch (const std::exception& e) {
        TMessageBox::ShowError(this, QString::fromStdString(e.what()));
        return;
    }
    TMessageBox::Inform(this, "管理员密码更改成功！");
    accept();
}

void ChangeAdminPassword(QWidget* parent, TOperatorSettings& options, TLog& log)
{
    TChangePasswordForm form(options, log, parent);
    form.exec();
}
