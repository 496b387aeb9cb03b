// Section "Access" of real Option.ini files.
#include <gtest/gtest.h>

#include "host/AccessSetting.h"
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
         "Bad setting [Access] AllowedPeers in " + file
             + ": \"10.0.0.300\" is not an IPv4 or IPv6 address, nor one with a prefix length. Nothing listens until "
               "it is corrected."},
        {"ListenAddress=192.168.1.0/24\r\n",
         "Bad setting [Access] ListenAddress in " + file
             + ": \"192.168.1.0/24\" is not an IPv4 or IPv6 address. Nothing listens until it is corrected."},
        {"ListenAddress=localhost\r\n",
         "Bad setting [Access] ListenAddress in " + file
             + ": \"localhost\" is not an IPv4 or IPv6 address. Nothing listens until it is corrected."},
    };
    for (const auto& [keys, error] : cases) {
        dir.Write("Option.ini", std::string("[Access]\r\n") + keys);
        const TAccessSetting setting = TAccessSetting::Read(file);
        EXPECT_EQ(setting.Error, error) << keys;
    }
}

} // namespace
