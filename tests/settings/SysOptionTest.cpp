#include <gtest/gtest.h>

#include "base/IniFile.h"
#include "settings/SysOption.h"
#include "support/TempDir.h"

namespace {

TSysOption LoadFrom(const TempDir& dir, const std::string& content)
{
    dir.Write("Option.ini", content);
    TSysOption option(dir.File("Option.ini"));
    option.Load();
    return option;
}

TEST(SysOption, DefaultsWithoutAFile)
{
    TempDir dir;
    TSysOption option(dir.File("Option.ini"));
    option.Load();
    EXPECT_EQ(option.DoorlockPortNo, 8886);
    EXPECT_EQ(option.PolicePortNo, 8885);
    EXPECT_EQ(option.MemberPortNo, 8883);
    EXPECT_EQ(option.ScanPortNo, 8881);
    EXPECT_EQ(option.DelayMinutes, 0);
    EXPECT_EQ(option.DelayMinutes2, 0);
    EXPECT_FALSE(option.UseNativeDoorlockDb);
    EXPECT_FALSE(option.SaveDoorlockRecord);
    EXPECT_FALSE(dir.Exists("Option.ini"));
}

TEST(SysOption, ValueRules)
{
    struct Case {
        const char* port;
        int32_t expectedPort;
        const char* flag;
        bool expectedFlag;
    };
    const Case cases[] = {
        {"0x22B6", 8886, "2", true}, {"$22B6", 8886, "yes", false}, {"abc", 8886, "0", false},
        {"9000", 9000, "-1", true},  {"", 8886, "", false},          {"99999999999", 8886, "$1", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const TSysOption option = LoadFrom(dir, std::string("[SysOption]\r\nDoorlockPortNo=") + c.port
                                                    + "\r\n[DoorlockOption]\r\nUseNativeDoorlockDb=" + c.flag + "\r\n");
        EXPECT_EQ(option.DoorlockPortNo, c.expectedPort) << c.port;
        EXPECT_EQ(option.UseNativeDoorlockDb, c.expectedFlag) << c.flag;
    }
}

} // namespace
