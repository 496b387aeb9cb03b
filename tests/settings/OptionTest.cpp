// TOption on real Option.ini files.
#include "settings/Option.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/IniFile.h"
#include "support/TempDir.h"

namespace {

TEST(OptionTest, AMissingFileGivesEmptyValuesAndIsNotCreated)
{
    TempDir dir;
    TOption option(dir.File("Option.ini"));
    option.Sn = "stale";
    option.Load();
    EXPECT_EQ(option.Sn, "");
    EXPECT_EQ(option.ConfigFilePath, "");
    EXPECT_FALSE(dir.Exists("Option.ini"));
}

TEST(OptionTest, SaveWritesItsTwoKeysAndKeepsTheRestOfTheFile)
{
    TempDir dir;
    dir.Write("Option.ini", "; settings of the interface server\r\n"
                            "[SysOption]\r\nPassword=$argon2id$xyz\r\nDoorlockPortNo=9000\r\n"
                            "[DoorlockOption]\r\nDelayMinutes=5\r\nConfigFilePath=C:\\lock\\cfg\r\n"
                            "Sn=old\r\nSaveDoorlockRecord=1\r\n"
                            "[Other]\r\nKey=value\r\n");
    TOption option(dir.File("Option.ini"));
    option.Load();
    EXPECT_EQ(option.ConfigFilePath, "C:\\lock\\cfg");
    EXPECT_EQ(option.Sn, "old");

    option.Sn = "酒店" + std::string(36, 'A');
    option.Save();

    const TIniFile ini(dir.File("Option.ini"));
    EXPECT_EQ(ini.Value("DoorlockOption", "Sn"), option.Sn);
    EXPECT_EQ(ini.Value("DoorlockOption", "ConfigFilePath"), "C:\\lock\\cfg");
    EXPECT_EQ(ini.Value("DoorlockOption", "DelayMinutes"), "5");
    EXPECT_EQ(ini.Value("DoorlockOption", "SaveDoorlockRecord"), "1");
    EXPECT_EQ(ini.Value("SysOption", "Password"), "$argon2id$xyz");
    EXPECT_EQ(ini.Value("SysOption", "DoorlockPortNo"), "9000");
    EXPECT_EQ(ini.Value("Other", "Key"), "value");
    EXPECT_NE(dir.Read("Option.ini").find("; settings of the interface server"), std::string::npos);

    TOption reloaded(dir.File("Option.ini"));
    reloaded.Load();
    EXPECT_EQ(reloaded.Sn, option.Sn);
    EXPECT_EQ(reloaded.ConfigFilePath, option.ConfigFilePath);
}

TEST(OptionTest, SaveCreatesFileAndSectionAndWritesAnAbsentPathAsEmpty)
{
    TempDir dir;
    dir.Write("Option.ini", "[SysOption]\r\nDoorlockPortNo=9000\r\n");
    TOption option(dir.File("Option.ini"));
    option.Load();
    option.Sn = "code";
    option.Save();
    const TIniFile ini(dir.File("Option.ini"));
    EXPECT_EQ(ini.Value("DoorlockOption", "ConfigFilePath"), "");
    EXPECT_EQ(ini.Value("DoorlockOption", "Sn"), "code");
    EXPECT_EQ(ini.Value("SysOption", "DoorlockPortNo"), "9000");

    TOption fresh(dir.File("New.ini"));
    fresh.Save();
    EXPECT_EQ(TIniFile(dir.File("New.ini")).Value("DoorlockOption", "Sn"), "");
}

TEST(OptionTest, SaveReportsAFileItCannotWrite)
{
    TempDir dir;
    TOption option(dir.File("missing/Option.ini"));
    EXPECT_THROW(option.Save(), std::runtime_error);
}

} // namespace
