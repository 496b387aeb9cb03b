#include <gtest/gtest.h>

#include <stdexcept>

#include "base/IniFile.h"
#include "support/TempDir.h"

namespace {

TEST(IniValues, IntegerForms)
{
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
        {"8886", 8886}, {"-12", -12}, {"+7", 7}, {"0x22B6", 8886}, {"0X22b6", 8886}, {"$22B6", 8886},
        {"$FFFFFFFF", -1}, {"0x7FFFFFFF", INT32_MAX}, {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"$123456789", std::nullopt},
        {"0x", std::nullopt}, {"$", std::nullopt}, {"abc", std::nullopt}, {"yes", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt}, {"12a", std::nullopt}, {"1.5", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"0xG1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;
}

TEST(IniFile, WriteKeepsOtherKeysSectionsAndComments)
{
    TempDir dir;
    dir.Write("Option.ini", "; kept comment\r\n[Other]\r\nKeep=1\r\n[DoorlockOption]\r\nSn=abc\r\nDelayMinutes=5\r\n");
    TIniFile ini(dir.File("Option.ini"));
    ini.WriteString("doorlockoption", "DELAYMINUTES", "30"); // names are case-insensitive
    ini.WriteString("New", "Key", "值");
    ini.UpdateFile();

    const std::string text = dir.Read("Option.ini");
    EXPECT_NE(text.find("; kept comment\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Other]\r\nKeep=1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Sn=abc\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DelayMinutes=30\r\n"), std::string::npos) << text;
    EXPECT_EQ(TIniFile(dir.File("Option.ini")).ReadString("New", "Key", ""), "值");
}

TEST(IniFile, PresentEmptyValueIsNotTheDefault)
{
    TempDir dir;
    dir.Write("a.ini", "[S]\r\nEmpty=\r\nNumber=abc\r\n");
    TIniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.ReadString("S", "Empty", "default"), "");
    EXPECT_EQ(ini.ReadString("S", "Missing", "default"), "default");
    EXPECT_EQ(ini.ReadInteger("S", "Number", 42), 42);
    EXPECT_EQ(ini.ReadInteger("S", "Empty", 42), 42);
}

TEST(IniFile, UnwritableFileRaisesTheWriterError)
{
    TempDir dir;
    const std::string path = dir.File("missing-folder/Option.ini");
    TIniFile ini(path);
    ini.WriteString("S", "K", "V");
    try {
        ini.UpdateFile();
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
}

} // namespace
