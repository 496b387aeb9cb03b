#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server/InterfaceRun.h"
#include "settings/OperatorSettings.h"
#include "settings/SysOption.h"
#include "store/AdminPassword.h"
#include "support/FormTestSupport.h"
#include "support/MemoryLog.h"
#include "support/RecordingDoorlock.h"
#include "support/TempDir.h"
#include "ui/ChangePasswordForm.h"
#include "ui/CheckPasswordForm.h"
#include "web/WebConsole.h"
#include "widgets/MessageBox.h"

// Readable failures.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

/// Runs `drive` on the modal dialog that `show` opens, from inside the dialog's own event loop.
void WithModal(const std::function<void(QDialog&)>& drive, const std::function<void()>& show)
{
    DriveModal(show, [&drive](QWidget& modal) {
        auto* dialog = qobject_cast<QDialog*>(&modal);
        ASSERT_NE(dialog, nullptr);
        drive(*dialog);
    });
}

QLineEdit* Edit(QDialog& dialog, const char* name)
{
    auto* edit = dialog.findChild<QLineEdit*>(name);
    EXPECT_NE(edit, nullptr) << name;
    return edit;
}

/// Replaces the text of an edit box as typed; keyClicks takes ASCII only.
void Type(QDialog& dialog, const char* name, const QString& text)
{
    QLineEdit* edit = Edit(dialog, name);
    if (!edit)
        return;
    edit->clear();
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text, Qt::NoModifier);
    EXPECT_EQ(edit->text(), text);
}

std::string FocusName(const QDialog& dialog)
{
    return dialog.focusWidget() ? dialog.focusWidget()->objectName().toStdString() : "(none)";
}

void Click(QDialog& dialog, const char* name)
{
    auto* button = dialog.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

class PasswordFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application();
        TMessageBox::SetHookForTesting([this](const TMessageBox::TRequest& request) {
            Shown.push_back(request);
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        TMessageBox::SetHookForTesting(nullptr);
        CloseLeftoverModals();
    }

    std::unique_ptr<TOperatorSettings> Options(std::optional<std::string> defaultPassword,
                                               const std::string& fileName = "Option.ini")
    {
        auto options = std::make_unique<TOperatorSettings>(Dir.File(fileName), std::move(defaultPassword));
        options->Load();
        return options;
    }

    TempDir Dir;
    MemoryLog Log;
    std::vector<TMessageBox::TRequest> Shown;
};

void ExpectBoxes(const std::vector<TMessageBox::TRequest>& shown, QMessageBox::Icon icon, const QString& caption,
                 const std::vector<QString>& texts)
{
    ASSERT_EQ(shown.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(shown[i].Icon, icon) << i;
        EXPECT_EQ(shown[i].Caption, caption) << i;
        EXPECT_EQ(shown[i].Text, texts[i]) << i;
    }
}

struct TControl {
    const char* name;
    const char* text;
};

void ExpectControls(QDialog& dialog, const QString& caption, QSize size, const std::vector<TControl>& controls,
                    int imageSize)
{
    EXPECT_EQ(dialog.windowTitle(), caption);
    EXPECT_EQ(dialog.size(), size);
    for (const TControl& control : controls) {
        const QWidget* widget = dialog.findChild<QWidget*>(control.name);
        ASSERT_NE(widget, nullptr) << control.name;
        EXPECT_EQ(widget->property("text").toString(), QString(control.text)) << control.name;
        EXPECT_TRUE(dialog.rect().contains(widget->geometry())) << control.name;
        if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << control.name;
        }
    }
    auto* image = dialog.findChild<QLabel*>("Image1");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(imageSize, imageSize));
    EXPECT_FALSE(image->pixmap().isNull());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("btnOK")->isDefault());
    EXPECT_EQ(FocusName(dialog), "edtPswd");
}

TEST_F(PasswordFormTest, TheDialogsAsShown)
{
    const auto options = Options("vadiru");
    WithModal(
        [](QDialog& dialog) {
            ExpectControls(dialog, "请输入管理员密码", {306, 140},
                           {{"Label1", "密码："}, {"edtPswd", ""}, {"btnOK", "确定"}, {"btnCancel", "取消"}}, 32);
        },
        [&] { CheckAdminPassword(nullptr, *options); });
    WithModal(
        [](QDialog& dialog) {
            ExpectControls(dialog, "更改管理员密码", {346, 163},
                           {{"Label1", "新密码："}, {"Label2", "新密码确认："}, {"edtPswd", ""},
                            {"edtConfirmPswd", ""}, {"btnOK", "确定"}, {"btnCancel", "取消"}},
                           48);
        },
        [&] { ChangeAdminPassword(nullptr, *options, Log); });
    EXPECT_TRUE(Shown.empty());
}

TEST_F(PasswordFormTest, ThreeWrongEntriesThenTheRightOne)
{
    const auto options = Options(AdminPassword::Hash("Geheim"));
    bool result = false;
    WithModal(
        [this](QDialog& dialog) {
            for (const char* wrong : {"vadiru", "geheim", "Ge heim"}) {
                Type(dialog, "edtPswd", wrong);
                Click(dialog, "btnOK");
                EXPECT_TRUE(dialog.isVisible()) << wrong;
                EXPECT_EQ(Edit(dialog, "edtPswd")->text(), QString(wrong));
                EXPECT_EQ(FocusName(dialog), "edtPswd") << wrong;
                // Selected, so that typing replaces it.
                EXPECT_EQ(Edit(dialog, "edtPswd")->selectedText(), QString(wrong));
            }
            ExpectBoxes(Shown, QMessageBox::Critical, "提示", {"密码错误 ！", "密码错误 ！", "密码错误 ！"});
            Type(dialog, "edtPswd", "  Geheim ");
            Click(dialog, "btnOK");
            EXPECT_FALSE(dialog.isVisible());
        },
        [&] { result = CheckAdminPassword(nullptr, *options); });
    EXPECT_TRUE(result);
    EXPECT_EQ(Shown.size(), 3u);
}

TEST_F(PasswordFormTest, CancelEscapeAndTheCloseBoxGiveFalse)
{
    const auto options = Options("vadiru");
    const std::function<void(QDialog&)> ways[] = {
        [](QDialog& dialog) { Click(dialog, "btnCancel"); },
        [](QDialog& dialog) { QTest::keyClick(Edit(dialog, "edtPswd"), Qt::Key_Escape); },
        [](QDialog& dialog) { dialog.close(); },
    };
    for (const auto& way : ways) {
        bool result = true;
        WithModal(
            [&](QDialog& dialog) {
                Type(dialog, "edtPswd", "vadiru");
                way(dialog);
                EXPECT_FALSE(dialog.isVisible());
            },
            [&] { result = CheckAdminPassword(nullptr, *options); });
        EXPECT_FALSE(result);
    }
    EXPECT_TRUE(Shown.empty());
}

TEST_F(PasswordFormTest, WithoutAnyPasswordTheOperatorHearsOfSetupIni)
{
    const auto options = Options(std::nullopt);
    bool result = true;
    WithModal(
        [](QDialog& dialog) {
            for (const char* entry : {"", "vadiru"}) {
                Type(dialog, "edtPswd", entry);
                Click(dialog, "btnOK");
                EXPECT_TRUE(dialog.isVisible()) << entry;
            }
            Click(dialog, "btnCancel");
        },
        [&] { result = CheckAdminPassword(nullptr, *options); });
    EXPECT_FALSE(result);
    const QString missing = "未找到安装设置文件 Setup.ini（其中的默认管理员密码），请恢复该文件。";
    ExpectBoxes(Shown, QMessageBox::Critical, "提示", {missing, missing});
}

TEST_F(PasswordFormTest, DifferingConfirmationChangesNothing)
{
    const auto options = Options("vadiru");
    WithModal(
        [](QDialog& dialog) {
            for (const auto& [first, second] : {std::pair("neu", "neu2"), std::pair("Neu", "neu"), std::pair("", "x")}) {
                Type(dialog, "edtPswd", first);
                Type(dialog, "edtConfirmPswd", second);
                Click(dialog, "btnOK");
                EXPECT_TRUE(dialog.isVisible()) << first;
                EXPECT_EQ(Edit(dialog, "edtPswd")->text(), QString(first));
                EXPECT_EQ(Edit(dialog, "edtConfirmPswd")->text(), QString(second));
            }
        },
        [&] { ChangeAdminPassword(nullptr, *options, Log); });
    const QString differ = "您两次输入的密码不一致，请重新输入！";
    ExpectBoxes(Shown, QMessageBox::Critical, "提示", {differ, differ, differ});
    EXPECT_EQ(options->Password(), "vadiru");
    EXPECT_FALSE(Dir.Exists("Option.ini"));
    EXPECT_TRUE(Log.Lines().empty());
}

// Only the password is written: the other keys stay as the file has them, or absent.
TEST_F(PasswordFormTest, AChangeIsHashedSavedAndInForce)
{
    const std::string before = "; kept\r\n[SysOption]\r\nPassword=alt\r\nDoorlockPortNo=9000\r\n"
                               "[DoorlockOption]\r\nSn=0123456789012345678901234567890123456789\r\n";
    Dir.Write("Option.ini", before);
    const auto options = Options("vadiru");
    WithModal(
        [](QDialog& dialog) {
            // Blanks around the entries do not count.
            Type(dialog, "edtPswd", " 新密码 pw ");
            Type(dialog, "edtConfirmPswd", "新密码 pw\t");
            Click(dialog, "btnOK");
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        },
        [&] { ChangeAdminPassword(nullptr, *options, Log); });
    ExpectBoxes(Shown, QMessageBox::Information, "提示", {"管理员密码更改成功！"});

    const std::optional<std::string> stored = options->Password();
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->starts_with("$argon2id$"));
    EXPECT_TRUE(AdminPassword::Matches("新密码 pw", stored));
    EXPECT_FALSE(AdminPassword::Matches("alt", stored));
    std::string after = before;
    after.replace(after.find("Password=alt"), 12, "Password=" + *stored);
    EXPECT_EQ(Dir.Read("Option.ini"), after);
    EXPECT_EQ(Log.Lines(), std::vector<std::string>{"管理员密码已更改（来自 窗口），保存在 " + Dir.File("Option.ini")});
}

TEST_F(PasswordFormTest, AFailedSaveKeepsTheOldPasswordAndTheDialogOpen)
{
    const auto options = Options("vadiru", "missing-folder/Option.ini");
    WithModal(
        [](QDialog& dialog) {
            Type(dialog, "edtPswd", "neu");
            Type(dialog, "edtConfirmPswd", "neu");
            Click(dialog, "btnOK");
            EXPECT_TRUE(dialog.isVisible());
        },
        [&] { ChangeAdminPassword(nullptr, *options, Log); });
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Shown[0].Text, QString::fromStdString("Unable to write to " + Dir.File("missing-folder/Option.ini")));
    // Not saved, not in force: the old password still opens the prompt.
    EXPECT_EQ(options->Password(), "vadiru");
    EXPECT_EQ(Log.Lines(), std::vector<std::string>{"管理员密码更改失败（来自 窗口），未生效：Unable to write to "
                                                    + Dir.File("missing-folder/Option.ini")});
}

// The window's prompt reads the one password while the console changes it and logs in with it;
// under ThreadSanitizer a read or write that bypasses its owner's lock is a reported race.
TEST_F(PasswordFormTest, TheWindowAndTheConsoleShareThePasswordWithoutARace)
{
    const auto options = Options(AdminPassword::Hash("secret"));
    TCardContext context;
    context.Device = std::make_shared<RecordingDoorlock>();
    auto system = std::make_shared<TSysOption>(Dir.File("Option.ini"));
    system->DoorlockPortNo = 0;
    context.Options = system;
    context.Log = std::make_shared<MemoryLog>();
    TWebConsoleParts parts;
    parts.Setting.Port = 0;
    parts.Operator = options.get();
    parts.Log = context.Log;
    auto console = std::make_shared<TWebConsole>(parts);
    std::mutex requestLock;
    TInterfaceRun run(TInterfaceKind::Doorlock, context, requestLock,
                      {[](const std::string&) {}, [](const std::string&) {}}, {}, TRunCompanions{console});
    ASSERT_TRUE(run.Start());
    const auto client = [&console] {
        httplib::Client client("127.0.0.1", console->Port());
        client.set_read_timeout(30, 0);
        return client;
    };
    const auto login = [&client](const std::string& password) {
        return client().Post("/login", httplib::Params{{"password", password}});
    };

    // The console flips the password between two texts and logs in with each after its change,
    // while the window's prompt checks entries against whichever is in force.
    std::future<int> consoleCalls = std::async(std::launch::async, [&] {
        const httplib::Result in = login("secret");
        if (!in || in->status != 303)
            return -1;
        const std::string setCookie = in->get_header_value("Set-Cookie");
        const httplib::Headers session{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
        const std::string csrf = nlohmann::json::parse(client().Get("/api/status", session)->body)["csrf"];
        httplib::Headers changing = session;
        changing.emplace("X-Lockgate-CSRF", csrf);
        int done = 0;
        for (const auto& [from, to] : {std::pair("secret", "other"), std::pair("other", "secret"),
                                       std::pair("secret", "other"), std::pair("other", "secret")}) {
            const nlohmann::json body = {{"current", from}, {"new", to}, {"again", to}};
            const httplib::Result answer = client().Post("/api/password", changing, body.dump(), "application/json");
            const httplib::Result again = login(to);
            done += answer && answer->body.find("\"ok\":true") != std::string::npos && again && again->status == 303;
        }
        return done;
    });
    WithModal(
        [&](QDialog& dialog) {
            // Entries that never match, so that every one is checked while the console works.
            for (int i = 0; i < 12; ++i) {
                Type(dialog, "edtPswd", i % 2 ? "Other" : "wrong");
                Click(dialog, "btnOK");
            }
            Click(dialog, "btnCancel");
        },
        [&] { CheckAdminPassword(nullptr, *options); });
    EXPECT_EQ(consoleCalls.get(), 4);
    run.Stop();
    EXPECT_TRUE(AdminPassword::Matches("secret", options->Password()));
}

} // namespace
