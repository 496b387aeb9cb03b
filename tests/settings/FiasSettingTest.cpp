// The [Fias] section of Option.ini, read from real files: what each key gives, and the values that
// stop the start.
#include "server/InterfaceKind.h"
#include "settings/FiasSetting.h"

#include <gtest/gtest.h>

#include "settings/SettingsCheck.h"
#include "support/TempDir.h"

namespace {

using Mode = TFiasSetting::TMode;

TEST(FiasSetting, ReadsTheLinkAndItsDefaults)
{
    TempDir dir;
    const std::string file = dir.File("Option.ini");
    const TFiasSetting none = TFiasSetting::Read(file);
    EXPECT_EQ(none.Error, "");
    EXPECT_EQ(none.Mode, Mode::Off);
    EXPECT_EQ(none.CodePage, "UTF-8");
    EXPECT_EQ(FormatDateTime(none.CheckOutTime), "1899-12-30 12:00:00");
    EXPECT_EQ(none.RetrySeconds, 10);

    dir.Write("Option.ini", "[Fias]\r\nMode=Client\r\nHost=pms.local\r\nPort=0x1392\r\nCodePage=GBK\r\n"
                            "CheckOutTime=1130\r\nRetrySeconds=3\r\nKeyCoder=1\r\nDesks=2=10.0.0.2:8886, 3=[::1]:8887\r\n");
    const TFiasSetting client = TFiasSetting::Read(file);
    EXPECT_EQ(client.Error, "");
    EXPECT_EQ(client.Mode, Mode::Client);
    EXPECT_EQ(client.Host, "pms.local");
    EXPECT_EQ(client.Port, 5010);
    EXPECT_EQ(client.CodePage, "GBK");
    EXPECT_EQ(FormatDateTime(client.CheckOutTime), "1899-12-30 11:30:00");
    EXPECT_EQ(client.RetrySeconds, 3);
    EXPECT_EQ(client.KeyCoder, "1");
    ASSERT_EQ(client.Desks.size(), 2u);
    EXPECT_EQ(client.Desks[1].Address(), "[::1]:8887");
    EXPECT_EQ(client.Desks[0].Id + " " + client.Desks[0].Address(), "2 10.0.0.2:8886");

    dir.Write("Option.ini", "[Fias]\r\nMode=server\r\nPort=5010\r\nCodePage=\r\nCheckOutTime=\r\nKeyCoder=\r\n");
    const TFiasSetting server = TFiasSetting::Read(file);
    EXPECT_EQ(server.Error, "");
    EXPECT_EQ(server.Mode, Mode::Server);
    EXPECT_EQ(server.CodePage, "UTF-8");
    EXPECT_EQ(server.KeyCoder, std::nullopt);
}

TEST(FiasSetting, AValueThatCannotBeReadNamesItsKeyAndLeavesTheLinkOff)
{
    TempDir dir;
    const std::string file = dir.File("Option.ini");
    const std::pair<const char*, std::string> cases[] = {
        {"Mode=listen\r\nPort=1", "[Fias] Mode：\"listen\" 不是 off、server 或 client"},
        {"Mode=server", "[Fias] Port：没有设置端口号"},
        {"Mode=server\r\nPort=65536", "[Fias] Port：\"65536\" 不是 1 到 65535 之间的端口号"},
        {"Mode=off\r\nPort=x", "[Fias] Port：\"x\" 不是 1 到 65535 之间的端口号"},
        {"Mode=client\r\nPort=5010", "[Fias] Host：没有设置 PMS 的地址"},
        {"Mode=server\r\nPort=1\r\nCodePage=KLINGON", "[Fias] CodePage：\"KLINGON\" 不是可用的字符集"},
        {"Mode=server\r\nPort=1\r\nCodePage=UTF-16", "[Fias] CodePage：\"UTF-16\" 不是可用的字符集"},
        {"Mode=server\r\nPort=1\r\nCheckOutTime=noon", "[Fias] CheckOutTime：\"noon\" 不是 hh:mm 形式的时间"},
        {"Mode=server\r\nPort=1\r\nRetrySeconds=0", "[Fias] RetrySeconds：\"0\" 不是 1 到 86400 之间的秒数"},
        {"Mode=server\r\nPort=1\r\nDesks=2=h", "[Fias] Desks：\"2=h\" 不是 编码器号=地址:端口"},
        {"Mode=server\r\nPort=1\r\nKeyCoder=2\r\nDesks=2=h:1", "[Fias] Desks：列出了本机的编码器号 2"},
    };
    for (const auto& [keys, error] : cases) {
        dir.Write("Option.ini", "[Fias]\r\n" + std::string(keys) + "\r\n");
        const TFiasSetting setting = TFiasSetting::Read(file);
        EXPECT_EQ(setting.Error, "设置错误：" + file + " 中的 " + error + "。改正之前不监听任何端口。") << keys;
        EXPECT_EQ(setting.Mode, Mode::Off) << keys;
    }
}

TEST(FiasSetting, StopsTheStartOfTheDoorLockKindOnly)
{
    TempDir dir;
    dir.Write("Option.ini", "[Fias]\r\nMode=server\r\n");
    const std::string options = dir.File("Option.ini");
    const std::string setup = dir.File("Setup.ini");
    EXPECT_EQ(SettingsProblem(options, setup, ServedKind(TInterfaceKind::Doorlock)), TFiasSetting::Read(options).Error);
    EXPECT_EQ(SettingsProblem(options, setup, ServedKind(TInterfaceKind::Police)), "");
}

} // namespace
