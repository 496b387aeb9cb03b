// Section "Access" of real Option.ini files.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/InterfaceKind.h"
#include "settings/AccessSetting.h"
#include "settings/SettingsCheck.h"
#include "support/TempDir.h"

namespace {

TEST(AccessSetting, NothingSetRestrictsNothing)
{
    TempDir dir;
    for (const char* file :
         {"", "[SysOption]\r\nDoorlockPortNo=8886\r\n", "[Access]\r\nAllowedPeers=\r\nListenAddress=\r\n"}) {
        if (*file)
            dir.Write("Option.ini", file);
        const TAccessSetting setting = TAccessSetting::Read(dir.File("Option.ini"));
        EXPECT_TRUE(setting.AllowedPeers.Empty()) << file;
        EXPECT_EQ(setting.ListenAddress, "") << file;
        EXPECT_EQ(setting.Error, "") << file;
        EXPECT_TRUE(setting.Lines().empty()) << file;
    }
}

TEST(AccessSetting, ReadsBothKeysAndSaysWhatIsInForce)
{
    TempDir dir;
    dir.Write("Option.ini", "[access]\r\nallowedpeers = 127.0.0.1,10.0.1.0/24\r\nListenAddress=::ffff:192.168.1.20\r\n");
    const TAccessSetting setting = TAccessSetting::Read(dir.File("Option.ini"));
    EXPECT_EQ(setting.Error, "");
    EXPECT_EQ(setting.ListenAddress, "192.168.1.20");
    EXPECT_EQ(setting.Lines(),
              (std::vector<std::string>{"监听地址: 192.168.1.20", "只接受以下地址的连接: 127.0.0.1, 10.0.1.0/24"}));

    dir.Write("Option.ini", "[Access]\r\nListenAddress=::\r\n");
    EXPECT_EQ(TAccessSetting::Read(dir.File("Option.ini")).Lines(), std::vector<std::string>{"监听地址: ::"});
}

TEST(AccessSetting, AnEntryThatDoesNotParseIsAnErrorNamingFileKeyAndEntry)
{
    TempDir dir;
    const std::string file = dir.File("Option.ini");
    const std::pair<const char*, std::string> cases[] = {
        {"AllowedPeers=10.0.0.5, 10.0.0.300\r\n",
         "设置错误：" + file + " 中的 [Access] AllowedPeers：\"10.0.0.300\"不是 IPv4 或 IPv6 地址，也不是带前缀长度的地址。"
                              "改正之前不监听任何端口。"},
        {"ListenAddress=192.168.1.0/24\r\n",
         "设置错误：" + file + " 中的 [Access] ListenAddress：\"192.168.1.0/24\"不是 IPv4 或 IPv6 地址。改正之前不监听任何端口。"},
        {"ListenAddress=localhost\r\n",
         "设置错误：" + file + " 中的 [Access] ListenAddress：\"localhost\"不是 IPv4 或 IPv6 地址。改正之前不监听任何端口。"},
    };
    for (const auto& [keys, error] : cases) {
        dir.Write("Option.ini", std::string("[Access]\r\n") + keys);
        const TAccessSetting setting = TAccessSetting::Read(file);
        EXPECT_EQ(setting.Error, error) << keys;
    }
}

TEST(SettingsProblem, OnlyTheServedPortAndReadableFilesCount)
{
    TempDir dir;
    const std::string options = dir.File("Option.ini");
    const std::string setup = dir.File("Setup.ini");
    EXPECT_EQ(SettingsProblem(options, setup, ServedKind(TInterfaceKind::Doorlock)), ""); // neither file: the defaults

    const std::pair<const char*, bool> ports[] = {
        {"8886", true}, {"0x22B6", true}, {"65535", true}, {"1", true},
        {"", false}, {"-1", false}, {"1e3", false},
    };
    for (const auto& [port, usable] : ports) {
        dir.Write("Option.ini", "[SysOption]\r\nDoorlockPortNo=" + std::string(port) + "\r\nPolicePortNo=abc\r\n");
        const std::string problem = SettingsProblem(options, setup, ServedKind(TInterfaceKind::Doorlock));
        EXPECT_EQ(problem.empty(), usable) << port << ": " << problem;
    }
    // Another kind's port is that kind's business.
    dir.Write("Option.ini", "[SysOption]\r\nPolicePortNo=abc\r\n");
    EXPECT_EQ(SettingsProblem(options, setup, ServedKind(TInterfaceKind::Doorlock)), "");
    EXPECT_NE(SettingsProblem(options, setup, ServedKind(TInterfaceKind::Police)), "");

    // Setup.ini holds the default password: one that cannot be read is no reason to fall back on none.
    std::filesystem::create_directory(setup);
    EXPECT_EQ(SettingsProblem(options, setup, ServedKind(TInterfaceKind::Doorlock)),
              "无法读取设置文件 " + setup + "：是文件夹，不是文件。改正之前不监听任何端口。");
}

} // namespace
