#include <gtest/gtest.h>

#include "base/IniFile.h"
#include "settings/SysOption.h"
#include "support/TempDir.h"

namespace {

TSysOption LoadFrom(const TempDir& dir, const std::string& content)
{
    dir.Write("Option.ini", content);
    TSysOption option(dir.File("Option.ini"), "vadiru");
    option.Load();
    return option;
}

TEST(SysOption, DefaultsWithoutAFile)
{
    TempDir dir;
    TSysOption option(dir.File("Option.ini"), "vadiru");
    option.Load();
    EXPECT_EQ(option.DoorlockPortNo, 8886);
    EXPECT_EQ(option.PolicePortNo, 8885);
    EXPECT_EQ(option.MemberPortNo, 8883);
    EXPECT_EQ(option.ScanPortNo, 8881);
    EXPECT_EQ(option.DelayMinutes, 0);
    EXPECT_EQ(option.DelayMinutes2, 0);
    EXPECT_FALSE(option.UseNativeDoorlockDb);
    EXPECT_FALSE(option.SaveDoorlockRecord);
    EXPECT_EQ(option.Password, "vadiru");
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
    EXPECT_EQ(LoadFrom(dir, "[SysOption]\r\nPassword=\r\n").Password, "");
}

TEST(SysOption, SaveWritesTheNineKeysAndKeepsTheRest)
{
    TempDir dir;
    TSysOption option = LoadFrom(dir, "; settings\r\n[DoorlockOption]\r\nConfigFilePath=C:\\cfg\r\n"
                                      "Sn=0123456789012345678901234567890123456789\r\nDelayMinutes=$1E\r\n"
                                      "[Extra]\r\nForeign=yes\r\n");
    option.Password = "$argon2id$stored";
    option.UseNativeDoorlockDb = true;
    option.Save();

    TIniFile ini(dir.File("Option.ini"));
    EXPECT_EQ(ini.ReadString("SysOption", "Password", ""), "$argon2id$stored");
    EXPECT_EQ(ini.Value("SysOption", "DoorlockPortNo"), "8886");
    EXPECT_EQ(ini.Value("SysOption", "PolicePortNo"), "8885");
    EXPECT_EQ(ini.Value("SysOption", "MemberPortNo"), "8883");
    EXPECT_EQ(ini.Value("SysOption", "ScanPortNo"), "8881");
    EXPECT_EQ(ini.Value("DoorlockOption", "DelayMinutes"), "30");
    EXPECT_EQ(ini.Value("DoorlockOption", "DelayMinutes2"), "0");
    EXPECT_EQ(ini.Value("DoorlockOption", "UseNativeDoorlockDb"), "1");
    EXPECT_EQ(ini.Value("DoorlockOption", "SaveDoorlockRecord"), "0");
    EXPECT_EQ(ini.Value("DoorlockOption", "ConfigFilePath"), "C:\\cfg");
    EXPECT_EQ(ini.Value("DoorlockOption", "Sn"), "0123456789012345678901234567890123456789");
    EXPECT_EQ(ini.Value("Extra", "Foreign"), "yes");
    EXPECT_NE(dir.Read("Option.ini").find("; settings"), std::string::npos);
}

TEST(SysOption, DefaultPasswordComesFromTheInstallation)
{
    TempDir dir;
    dir.Write("Setup.ini", "[Install]\r\nDefaultPassword=fromsetup\r\n");
    EXPECT_EQ(ReadInstallDefaultPassword(dir.Path()), "fromsetup");
    dir.Write("Setup.ini", "[Install]\r\nDefaultPassword=\r\n");
    EXPECT_EQ(ReadInstallDefaultPassword(dir.Path()), "");
    dir.Write("Setup.ini", "[Install]\r\n");
    EXPECT_EQ(ReadInstallDefaultPassword(dir.Path()), std::nullopt);
    TempDir empty;
    EXPECT_EQ(ReadInstallDefaultPassword(empty.Path()), std::nullopt);
}

// No password must never be saved as the empty one, which every blank entry would match.
TEST(SysOption, NoPasswordAtAllIsNotSaved)
{
    TempDir dir;
    TSysOption option(dir.File("Option.ini"), std::nullopt);
    option.Load();
    EXPECT_EQ(option.Password, std::nullopt);
    option.Save();
    TIniFile ini(dir.File("Option.ini"));
    EXPECT_EQ(ini.Value("SysOption", "Password"), std::nullopt);
    EXPECT_EQ(ini.Value("SysOption", "DoorlockPortNo"), "8886");
}

} // namespace
