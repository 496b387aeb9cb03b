// The hotel-code dialog on a real Option.ini.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "settings/OperatorSettings.h"
#include "support/FormTestSupport.h"
#include "support/MemoryLog.h"
#include "support/RecordingDoorlock.h"
#include "support/TempDir.h"
#include "ui/OptionForm.h"
#include "widgets/MessageBox.h"

namespace {

/// Everything a save must keep: comments, other sections, the other keys of its own section.
std::string OptionIni(const std::string& sn)
{
    return "; settings of the interface server\r\n"
           "[SysOption]\r\nDoorlockPortNo=9000\r\n"
           "[DoorlockOption]\r\nDelayMinutes=5\r\nConfigFilePath=C:\\lock\\cfg\r\n; the hotel code\r\n"
           "Sn="
           + sn + "\r\nSaveDoorlockRecord=1\r\n[Other]\r\nKey=value\r\n; last line\r\n";
}

class OptionFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application();
        Dir.Write("Option.ini", OptionIni("old"));
        Option.Load();
    }
    void TearDown() override
    {
        CloseLeftoverModals();
    }

    /// A shown dialog with `text` typed over the code.
    std::unique_ptr<TOptionForm> FormWith(const QString& text)
    {
        auto form = std::make_unique<TOptionForm>(Option, Log);
        form->show();
        QLineEdit& edit = Child<QLineEdit>(*form, "HotelSnEdit");
        edit.clear();
        QTest::keyClicks(&edit, text);
        return form;
    }

    TempDir Dir;
    TOperatorSettings Option{Dir.File("Option.ini"), std::nullopt};
    MemoryLog Log;
    TBoxRecorder Recorder;
    std::vector<TShownBox>& Boxes = Recorder.Shown;
};

TEST_F(OptionFormTest, ShowsTheHotelCode)
{
    TOptionForm form(Option, Log);
    EXPECT_EQ(form.windowTitle(), "Tarvik智能门锁V5.8接口配置");
    EXPECT_TRUE(form.isModal());
    EXPECT_EQ(form.minimumSize(), QSize(329, 178));
    EXPECT_EQ(form.maximumSize(), QSize(329, 178));
    EXPECT_EQ(Child<QLabel>(form, "Label4").text(), "请在此输入40位酒店序列号：");
    EXPECT_EQ(Child<QLineEdit>(form, "HotelSnEdit").text(), "old");
    EXPECT_EQ(Child<QPushButton>(form, "OKBtn").text(), "确定");
    EXPECT_TRUE(Child<QPushButton>(form, "OKBtn").isDefault());
    EXPECT_EQ(Child<QPushButton>(form, "CancelBtn").text(), "取消");

    TOperatorSettings missing(Dir.File("Missing.ini"), std::nullopt);
    missing.Load();
    EXPECT_EQ(Child<QLineEdit>(TOptionForm(missing, Log), "HotelSnEdit").text(), "");
}

TEST_F(OptionFormTest, OkSavesTheCodeAsTypedAndAsksForARestart)
{
    const struct {
        const char* Name;
        const char* Typed;
        bool Enter;
    } cases[] = {
        {"39 characters, OK clicked", "0123456789ABCDEFGHIJ0123456789abcdefghi", false},
        {"blanks, Enter", " X 1 ", true},
        {"empty", "", false},
        {"unchanged", "old", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Dir.Write("Option.ini", OptionIni("old"));
        Option.Load();
        Boxes.clear();
        const std::unique_ptr<TOptionForm> form = FormWith(c.Typed);
        if (c.Enter)
            QTest::keyClick(&Child<QLineEdit>(*form, "HotelSnEdit"), Qt::Key_Return);
        else
            QTest::mouseClick(&Child<QPushButton>(*form, "OKBtn"), Qt::LeftButton);

        EXPECT_EQ(Option.Sn(), c.Typed);
        EXPECT_EQ(Dir.Read("Option.ini"), OptionIni(c.Typed));
        EXPECT_EQ(Log.Lines().back(), "酒店序列号已更改（来自 窗口），保存在 " + Dir.File("Option.ini"));
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Icon, QMessageBox::Information);
        EXPECT_EQ(Boxes[0].Caption, "提示");
        EXPECT_EQ(Boxes[0].Text, "请重新启动程序,以启用设置的参数！");
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->result(), QDialog::Accepted);
    }
}

TEST_F(OptionFormTest, CancelAndEscapeChangeNothing)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        const std::unique_ptr<TOptionForm> form = FormWith("new");
        if (escape)
            QTest::keyClick(&Child<QLineEdit>(*form, "HotelSnEdit"), Qt::Key_Escape);
        else
            QTest::mouseClick(&Child<QPushButton>(*form, "CancelBtn"), Qt::LeftButton);
        EXPECT_EQ(Option.Sn(), "old");
        EXPECT_EQ(Dir.Read("Option.ini"), OptionIni("old"));
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->result(), QDialog::Rejected);
    }
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(OptionFormTest, AFailedSaveShowsTheErrorKeepsTheOldCodeAndTheDialogOpen)
{
    TOperatorSettings unwritable(Dir.File("missing/Option.ini"), std::nullopt);
    TOptionForm form(unwritable, Log);
    form.show();
    Child<QLineEdit>(form, "HotelSnEdit").setText("new");
    QTest::mouseClick(&Child<QPushButton>(form, "OKBtn"), Qt::LeftButton);

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Boxes[0].Text, QString::fromStdString("Unable to write to " + Dir.File("missing/Option.ini")));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(unwritable.Sn(), "");
    EXPECT_FALSE(Dir.Exists("missing"));
}

TEST_F(OptionFormTest, ShowOptionFormRunsWithoutAnOwnerAndDestroysTheDialog)
{
    DriveModal([this] { ShowOptionForm(Option, Log); },
               [](QWidget& dialog) {
                   EXPECT_EQ(dialog.parentWidget(), nullptr);
                   QLineEdit& edit = Child<QLineEdit>(dialog, "HotelSnEdit");
                   edit.clear();
                   QTest::keyClicks(&edit, "new");
                   QTest::mouseClick(&Child<QPushButton>(dialog, "OKBtn"), Qt::LeftButton);
               });
    EXPECT_EQ(Option.Sn(), "new");
    EXPECT_EQ(Dir.Read("Option.ini"), OptionIni("new"));
    EXPECT_EQ(Boxes.size(), 1u);
    for (const QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<const TOptionForm*>(widget), nullptr);
}

} // namespace
