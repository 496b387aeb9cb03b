// Section "RoomKeys" of real Option.ini files: what each key gives, and the values that stop the
// start of the door-lock kind.
#include "settings/RoomKeysSetting.h"

#include <gtest/gtest.h>

#include "server/InterfaceKind.h"
#include "settings/SettingsCheck.h"
#include "support/TempDir.h"

namespace {

const std::string Hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaA";

TEST(RoomKeysSetting, OffUnlessAPortIsSetAndReadsEveryKey)
{
    TempDir dir;
    const std::string file = dir.File("Option.ini");
    const TRoomKeysSetting none = TRoomKeysSetting::Read(file);
    EXPECT_EQ(none.Error, "");
    EXPECT_FALSE(none.On());
    EXPECT_EQ(none.ListenAddress, "127.0.0.1");
    EXPECT_EQ(none.BusySeconds, 15);
    EXPECT_EQ(none.HotelId, std::nullopt);

    dir.Write("cert.pem", "-");
    dir.Write("key.pem", "-");
    dir.Write("Option.ini",
              "[roomkeys]\r\nPort=8443\r\nListenAddress=0.0.0.0\r\nCertFile=cert.pem\r\nKeyFile=key.pem\r\n"
              "HotelId=HQ1\r\nUser=pms\r\nSecret="
                  + Hash + "\r\nEncoderId=1\r\nDesks=2=10.0.0.2:8886\r\nBusySeconds=20\r\n");
    const TRoomKeysSetting full = TRoomKeysSetting::Read(file);
    EXPECT_EQ(full.Error, "");
    EXPECT_EQ(full.Port, 8443);
    EXPECT_EQ(full.ListenAddress, "0.0.0.0");
    EXPECT_EQ(full.CertFile, dir.File("cert.pem"));
    EXPECT_EQ(full.KeyFile, dir.File("key.pem"));
    EXPECT_EQ(full.HotelId, "HQ1");
    EXPECT_EQ(full.User, "pms");
    EXPECT_EQ(full.SecretHash, Hash);
    EXPECT_EQ(full.EncoderId, "1");
    ASSERT_EQ(full.Desks.size(), 1u);
    EXPECT_EQ(full.Desks[0].Id + " " + full.Desks[0].Address(), "2 10.0.0.2:8886");
    EXPECT_EQ(full.BusySeconds, 20);

    // Plain HTTP is fine on loopback, where nothing crosses a network.
    dir.Write("Option.ini", "[RoomKeys]\r\nPort=8443\r\nListenAddress=::1\r\nUser=pms\r\nSecret=" + Hash
                                + "\r\nHotelId=\r\nEncoderId=\r\n");
    const TRoomKeysSetting plain = TRoomKeysSetting::Read(file);
    EXPECT_EQ(plain.Error, "");
    EXPECT_FALSE(plain.Https());
    EXPECT_EQ(plain.HotelId, std::nullopt);
    EXPECT_EQ(plain.EncoderId, std::nullopt);
}

TEST(RoomKeysSetting, AValueThatCannotBeReadNamesItsKeyAndLeavesTheApiOff)
{
    TempDir dir;
    const std::string file = dir.File("Option.ini");
    const std::string login = "User=pms\r\nSecret=" + Hash + "\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"Port=x\r\n" + login, "Port：\"x\" 不是 1 到 65535 之间的端口号"},
        {"Port=1\r\nListenAddress=desk\r\n" + login, "ListenAddress：\"desk\" 不是 IP 地址"},
        {"Port=1\r\nListenAddress=192.168.1.5\r\n" + login,
         "ListenAddress：\"192.168.1.5\" 不是本机地址，需要 CertFile 和 KeyFile"},
        {"Port=1\r\nCertFile=missing.pem\r\nKeyFile=missing.pem\r\n" + login, "CertFile：\"missing.pem\" 无法读取"},
        // A secret in the clear is never taken, whatever it is.
        {"Port=1\r\nUser=pms\r\nSecret=hunter2\r\n", "Secret：不是 lockgate --hash-secret 给出的散列值"},
        {"Port=1\r\nUser=pms\r\nSecret=$argon2i$v=19$m=4096,t=3,p=1$abc$def\r\n",
         "Secret：不是 lockgate --hash-secret 给出的散列值"},
        {"Port=1\r\nSecret=" + Hash + "\r\n", "User：没有设置 PMS 的用户和密钥"},
        {"Port=1\r\nUser=pms\r\n", "Secret：没有设置 PMS 的用户和密钥"},
        {"Port=1\r\nDesks=2=h\r\n" + login, "Desks：\"2=h\" 不是 编码器号=地址:端口"},
        {"Port=1\r\nEncoderId=2\r\nDesks=2=h:1\r\n" + login, "Desks：列出了本机的编码器号 2"},
        {"Port=1\r\nBusySeconds=0\r\n" + login, "BusySeconds：\"0\" 不是 1 到 20 之间的秒数"},
        {"Port=1\r\nBusySeconds=21\r\n" + login, "BusySeconds：\"21\" 不是 1 到 20 之间的秒数"},
    };
    for (const auto& [keys, error] : cases) {
        dir.Write("Option.ini", "[RoomKeys]\r\n" + keys);
        const TRoomKeysSetting setting = TRoomKeysSetting::Read(file);
        EXPECT_EQ(setting.Error, "设置错误：" + file + " 中的 [RoomKeys] " + error + "。改正之前不监听任何端口。")
            << keys;
        EXPECT_FALSE(setting.On()) << keys;
    }
}

TEST(RoomKeysSetting, StopsTheStartOfTheDoorLockKindOnly)
{
    TempDir dir;
    dir.Write("Option.ini", "[RoomKeys]\r\nPort=8443\r\nUser=pms\r\nSecret=clear\r\n");
    const std::string options = dir.File("Option.ini");
    const std::string setup = dir.File("Setup.ini");
    EXPECT_EQ(SettingsProblem(options, setup, ServedKind(TInterfaceKind::Doorlock)),
              TRoomKeysSetting::Read(options).Error);
    EXPECT_EQ(SettingsProblem(options, setup, ServedKind(TInterfaceKind::Police)), "");
}

} // namespace
