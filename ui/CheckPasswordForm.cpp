#include "ui/CheckPasswordForm.h"

#include <optional>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "settings/OperatorSettings.h"
#include "store/AdminPassword.h"
#include "widgets/MessageBox.h"
#include "widgets/WaitCursor.h"

TCheckPasswordForm::TCheckPasswordForm(const TOperatorSettings& options, QWidget* parent)
    : QDialog(parent), Options_(options), edtPswd_(new QLineEdit(this))
{
    setWindowTitle("请输入管理员密码");
    setFixedSize(306, 140);

    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    image->setGeometry(20, 24, 32, 32);
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));

    auto* label = new QLabel("密码：", this);
    label->setObjectName("Label1");
    label->setGeometry(68, 30, 48, 22);

    edtPswd_->setObjectName("edtPswd");
    edtPswd_->setGeometry(118, 28, 168, 26);
    edtPswd_->setEchoMode(QLineEdit::Password);

    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("btnOK");
    ok->setGeometry(112, 94, 80, 28);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TCheckPasswordForm::btnOKClick);

    auto* cancel = new QPushButton("取消", this);
    cancel->setObjectName("btnCancel");
    cancel->setGeometry(206, 94, 80, 28);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    edtPswd_->setFocus();
}

void TCheckPasswordForm::btnOKClick()
{
    // One reading for the check and the message, whatever a change meanwhile does.
    const std::optional<std::string> stored = Options_.Password();
    bool matches;
    {
        TWaitCursor wait;
        matches = AdminPassword::Matches(edtPswd_->text().toStdString(), stored);
    }
    if (matches) {
        accept();
        return;
    }
    // Without a password nothing can match: say what to restore instead of blaming the entry.
    TMessageBox::Refuse(this, stored ? "密码错误 ！"
                                                : "未找到安装设置文件 Setup.ini（其中的默认管理员密码），请恢复该文件。");
    // The entry stays for a second look, selected so that typing replaces it.
    edtPswd_->setFocus();
    edtPswd_->selectAll();
}

bool CheckAdminPassword(QWidget* parent, const TOperatorSettings& options)
{
    TCheckPasswordForm form(options, parent);
    return form.exec() == QDialog::Accepted;
}
