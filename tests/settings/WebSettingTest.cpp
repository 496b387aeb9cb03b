// Section "Web" of real Option.ini files: what each key gives, and the values that stop the start
// for every kind.
#include "settings/WebSetting.h"

#include <gtest/gtest.h>

#include "server/InterfaceKind.h"
#include "settings/SettingsCheck.h"
#include "support/TempDir.h"

namespace {

TEST(WebSetting, OffUnlessAPortIsSetAndLoopbackByDefault)
{
    TempDir dir;
    const std::string file = dir.File("Option.ini");
    const TWebSetting none = TWebSetting::Read(file);
    EXPECT_FALSE(none.On());
    EXPECT_EQ(none.Error, "");

    dir.Write("cert.pem", "-");
    dir.Write("key.pem", "-");
    dir.Write("Option.ini", "[web]\r\nport=0x1F90\r\nCertFile=cert.pem\r\nKeyFile=" + dir.File("key.pem") + "\r\n");
    const TWebSetting https = TWebSetting::Read(file);
    EXPECT_EQ(https.Error, "");
    EXPECT_EQ(https.Port, 8080);
    EXPECT_EQ(https.ListenAddress, "127.0.0.1");
    // A relative name is taken from Option.ini's folder.
    EXPECT_EQ(https.CertFile, dir.File("cert.pem"));
    EXPECT_EQ(https.KeyFile, dir.File("key.pem"));
    EXPECT_TRUE(https.Https());
    EXPECT_TRUE(https.Names.empty());

    dir.Write("Option.ini", "[Web]\r\nPort=8080\r\nNames= Desk-1.Hotel.example. ,desk1, 192.0.2.7 \r\n");
    const TWebSetting named = TWebSetting::Read(file);
    EXPECT_EQ(named.Error, "");
    EXPECT_EQ(named.Names, (std::vector<std::string>{"desk-1.hotel.example", "desk1", "192.0.2.7"}));
}

TEST(WebSetting, ThePackagesDefaultSettingsLeaveTheConsoleOff)
{
    const TWebSetting setting = TWebSetting::Read(LOCKGATE_SOURCE_DIR "/packaging/Option.ini");
    EXPECT_EQ(setting.Error, "");
    EXPECT_FALSE(setting.On());
    EXPECT_EQ(setting.ListenAddress, "127.0.0.1");
}

TEST(WebSetting, PasswordsCrossTheNetworkInTheClearOnlyOverPlainHttpBeyondLoopback)
{
    const std::tuple<const char*, bool, bool> cases[] = {
        {"127.0.0.1", false, false}, {"127.8.9.10", false, false}, {"::1", false, false},
        {"::ffff:127.0.0.1", false, false}, {"192.168.1.20", false, true}, {"0.0.0.0", false, true},
        {"::", false, true}, {"192.168.1.20", true, false},
    };
    for (const auto& [address, https, clear] : cases) {
        TWebSetting setting;
        setting.Port = 8080;
        setting.ListenAddress = address;
        if (https)
            setting.CertFile = setting.KeyFile = "/x";
        EXPECT_EQ(setting.PasswordsInClear(), clear) << address << (https ? " https" : "");
    }
}

TEST(WebSetting, AValueThatCannotBeReadStopsTheStartOfEveryKind)
{
    TempDir dir;
    const std::string file = dir.File("Option.ini");
    dir.Write("cert.pem", "-");
    const std::string head = "设置错误：" + file + " 中的 [Web] ";
    const std::string tail = "。改正之前不监听任何端口。";
    const std::pair<std::string, std::string> cases[] = {
        {"Port=0", "Port：\"0\" 不是 1 到 65535 之间的端口号"},
        {"Port=65536", "Port：\"65536\" 不是 1 到 65535 之间的端口号"},
        {"Port=http", "Port：\"http\" 不是 1 到 65535 之间的端口号"},
        {"Port=8080\r\nListenAddress=localhost", "ListenAddress：\"localhost\" 不是 IP 地址"},
        {"Port=8080\r\nCertFile=cert.pem", "KeyFile：HTTPS 需要 CertFile 和 KeyFile 两项"},
        {"Port=8080\r\nCertFile=cert.pem\r\nKeyFile=missing.pem", "KeyFile：\"missing.pem\" 无法读取"},
        {"Port=8080\r\nNames=desk.example, http://desk", "Names：\"http://desk\" 不是主机名"},
        {"Port=8080\r\nNames=a.example,,b.example", "Names：\"\" 不是主机名"},
        {"Port=8080\r\nNames=a..example", "Names：\"a..example\" 不是主机名"},
        {"Port=8080\r\nNames=a.example,", "Names：\"a.example,\" 以逗号结尾"},
    };
    for (const auto& [keys, why] : cases) {
        dir.Write("Option.ini", "[Web]\r\n" + keys + "\r\n");
        const TWebSetting setting = TWebSetting::Read(file);
        EXPECT_EQ(setting.Error, head + why + tail) << keys;
        EXPECT_FALSE(setting.On()) << keys;
        for (const TInterfaceKind kind : {TInterfaceKind::Doorlock, TInterfaceKind::Police, TInterfaceKind::Member})
            EXPECT_EQ(SettingsProblem(file, dir.File("Setup.ini"), ServedKind(kind)), setting.Error) << keys;
    }
}

} // namespace
