#include "ui/AboutForm.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

namespace {

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

} // namespace

TAboutForm::TAboutForm(TInterfaceKind kind, QWidget* parent) : QDialog(parent)
{
    const QString title = QString::fromUtf8(KindInfo(kind).Title);
    setWindowTitle("关于 " + title);
    setFixedSize(413, 262);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    image->setGeometry(16, 16, 64, 64);
    image->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));

    QLabel* appTitle = AddLabel(this, "lblAppTitle", title, QRect(96, 16, 300, 24));
    QFont titleFont = appTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    appTitle->setFont(titleFont);
    AddLabel(this, "lblVersion", "版本 " LOCKGATE_VERSION, QRect(96, 44, 300, 20));
    AddLabel(this, "lblNotice", "本软件受著作权法保护，未经许可不得复制或传播。", QRect(96, 66, 300, 20));
    AddLabel(this, "lblCompany", "锁桥软件", QRect(96, 88, 300, 20));

    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName("mmo");
    memo->setGeometry(16, 120, 381, 90);
    memo->setEnabled(false);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* ok = new QPushButton("确定(&O)", this);
    ok->setObjectName("btnOK");
    ok->setGeometry(322, 224, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
