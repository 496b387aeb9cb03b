#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>

#include "host/MainForm.h"
#include "host/MessageBox.h"
#include "protocol/CardOperations.h"
#include "store/LogFile.h"
#include "store/SysOption.h"
#include "support/FormTestSupport.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"

namespace {

std::mutex RequestLock;

uint16_t FreePort()
{
    TListener probe([] { return nullptr; }, RequestLock);
    probe.Start(0);
    return probe.Port();
}

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application();
        Options = std::make_shared<TSysOption>(Dir.File("Option.ini"), "");
        Options->Load();
        Options->DoorlockPortNo = FreePort();
        Context.Options = Options;
        Context.Log = std::make_shared<TLogFile>(Dir.File("test.LOG"));
        TMessageBox::SetHookForTesting([this](const TMessageBox::TRequest& request) {
            Shown.push_back(request);
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        TMessageBox::SetHookForTesting(nullptr);
    }

    TempDir Dir;
    std::shared_ptr<TSysOption> Options;
    TCardContext Context;
    std::vector<TMessageBox::TRequest> Shown;
};

TEST_F(MainFormTest, OpensWithTheStartLineAndStopsOnClose)
{
    TMainForm form(TInterfaceKind::Doorlock, Context, RequestLock);
    EXPECT_EQ(form.windowTitle(), QString("QuorvelRavix门锁接口"));
    EXPECT_EQ(QCoreApplication::applicationName(), QString("QuorvelRavix门锁接口"));
    QPlainTextEdit* memo = form.InfoMemo();
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(form.findChild<QToolBar*>("ToolBar"), nullptr);
    EXPECT_NE(form.findChild<QMenuBar*>("MainMenu"), nullptr);
    EXPECT_NE(form.findChild<QStatusBar*>("StatusBar"), nullptr);
    EXPECT_EQ(memo->toPlainText(), QString("门锁接口监听服务器已经启动..."));
    EXPECT_TRUE(form.Listener().Active());
    EXPECT_EQ(form.Listener().Port(), Options->DoorlockPortNo);
    EXPECT_NO_THROW(TcpClient(static_cast<uint16_t>(Options->DoorlockPortNo)));

    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.Listener().Active());
    EXPECT_EQ(memo->toPlainText(), QString("门锁接口监听服务器已经启动...\n接口监听服务器已经停止。"));
    EXPECT_TRUE(Shown.empty());
}

TEST_F(MainFormTest, TakenPortShowsTheErrorAndTheWindowOpensAllTheSame)
{
    TListener holder([] { return nullptr; }, RequestLock);
    holder.Start(Options->DoorlockPortNo);

    TMainForm form(TInterfaceKind::Doorlock, Context, RequestLock);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Text, QString("Could not bind socket. Address and port are already in use."));
    EXPECT_EQ(Shown[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(form.InfoMemo()->toPlainText(), QString("门锁接口监听服务器已经启动..."));
    EXPECT_FALSE(form.Listener().Active());
    form.show();
    EXPECT_TRUE(form.isVisible());
    form.close();
}

} // namespace
