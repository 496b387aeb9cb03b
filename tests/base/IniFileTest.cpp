#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "base/IniFile.h"
#include "base/IniText.h"
#include "support/TempDir.h"

namespace {

using namespace std::string_literals;

/// The error text of a save of `ini`, or "" when it did not fail.
std::string SaveError(const TIniFile& ini)
{
    try {
        ini.UpdateFile();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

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

struct CodePageGuard {
    ~CodePageGuard() { CodePage::Set(""); }
};

TEST(IniFile, WriteKeepsOtherKeysSectionsAndComments)
{
    // A code page that holds the value, whatever the machine's.
    CodePageGuard guard;
    CodePage::Set("GBK");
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

// Each file saved through TIniFile must come out byte for byte, and read back what was written.
TEST(IniFile, SaveChangesOnlyTheValuesWritten)
{
    struct Case {
        const char* what;
        std::string before;
        std::vector<TIniChange> changes;
        std::string after;
    };
    const Case cases[] = {
        {"in place, spacing and a comment after the last key kept",
         "; head\r\n[S]\r\nA=1\r\nKey =  old  \r\n; after the last key\r\n\r\n",
         {{"S", "Key", "new"}},
         "; head\r\n[S]\r\nA=1\r\nKey =  new  \r\n; after the last key\r\n\r\n"},
        {"a new key after the section's last key, before the next section's comment",
         "[A]\r\nX=1\r\n\r\n; about B\r\n[B]\r\nY=2\r\n",
         {{"A", "New", "v"}, {"A", "Two", "w"}},
         "[A]\r\nX=1\r\nNew=v\r\nTwo=w\r\n\r\n; about B\r\n[B]\r\nY=2\r\n"},
        {"a new section at the end",
         "[A]\r\nX=1\r\n; last\r\n",
         {{"B", "K", "v"}, {"A", "X", "2"}, {"B", "L", ""}},
         "[A]\r\nX=2\r\n; last\r\n[B]\r\nK=v\r\nL=\r\n"},
        {"an LF file stays LF", "[A]\nX=1\n", {{"A", "X", "2"}, {"A", "Y", "3"}, {"C", "Z", "4"}},
         "[A]\nX=2\nY=3\n[C]\nZ=4\n"},
        {"a last line without an ending gets one", "[A]\r\nX=1", {{"A", "Y", "2"}, {"B", "Z", "3"}},
         "[A]\r\nX=1\r\nY=2\r\n[B]\r\nZ=3\r\n"},
        {"a last empty value without an ending", "[A]\nX=", {{"A", "Y", "2"}, {"A", "X", "1"}},
         "[A]\nX=1\nY=2\n"},
        {"lines without '=' are not keys", "[A]\r\nX\r\nplain text\r\n", {{"A", "X", "1"}},
         "[A]\r\nX=1\r\nX\r\nplain text\r\n"},
        {"the last of a key given twice, under either header; new keys under the last header",
         "[A]\r\nX=1\r\nX=2\r\n[B]\r\nX=3\r\n[a]\r\nY=4\r\n[B]\r\n",
         {{"A", "X", "9"}, {"A", "Z", "5"}},
         "[A]\r\nX=1\r\nX=9\r\n[B]\r\nX=3\r\n[a]\r\nY=4\r\nZ=5\r\n[B]\r\n"},
        {"names match case-insensitively and trimmed", "[ sysoption ]  \r\n  DOORLOCKPORTNO\t= 1\r\n",
         {{"SysOption", "DoorlockPortNo", "2"}}, "[ sysoption ]  \r\n  DOORLOCKPORTNO\t= 2\r\n"},
        {"a '[' without ']' ends the section", "[A]\r\nX=1\r\n[A\r\nX=2\r\n", {{"A", "X", "9"}},
         "[A]\r\nX=9\r\n[A\r\nX=2\r\n"},
        {"a byte-order mark stays", "\xEF\xBB\xBF[A]\r\nX=1\r\n", {{"A", "X", "2"}, {"B", "Y", "3"}},
         "\xEF\xBB\xBF[A]\r\nX=2\r\n[B]\r\nY=3\r\n"},
        {"an empty file with a byte-order mark", "\xEF\xBB\xBF", {{"A", "X", "1"}}, "\xEF\xBB\xBF[A]\r\nX=1\r\n"},
        {"an empty file gets CR LF", "", {{"A", "X", "1"}}, "[A]\r\nX=1\r\n"},
    };
    TempDir dir;
    const std::string path = dir.File("Option.ini");
    for (const Case& c : cases) {
        dir.Write("Option.ini", c.before);
        TIniFile ini(path);
        for (const TIniChange& change : c.changes)
            ini.WriteString(change.Section, change.Key, change.Value);
        ini.UpdateFile();
        EXPECT_EQ(dir.Read("Option.ini"), c.after) << c.what;
        const TIniFile saved(path);
        for (const TIniChange& change : c.changes)
            EXPECT_EQ(saved.Value(change.Section, change.Key), change.Value) << c.what << ": " << change.Key;
    }
}

// Root reads any file, so a folder stands for a file that cannot be read.
TEST(IniFile, AFileThatCannotBeReadIsNeverSaved)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string path = dir.File("Option.ini");
    fs::create_directory(path);
    TIniFile unreadable(path);
    EXPECT_EQ(unreadable.ReadInteger("S", "K", 7), 7);
    unreadable.WriteInteger("S", "K", 1);
    EXPECT_EQ(SaveError(unreadable), "Unable to write to " + path);
    EXPECT_TRUE(fs::is_directory(path));

    // What was read (nothing) is what a caller saves from, even when the file reads again now.
    fs::remove(path);
    dir.Write("Option.ini", "[S]\r\nK=2\r\n");
    EXPECT_EQ(SaveError(unreadable), "Unable to write to " + path);
    EXPECT_EQ(dir.Read("Option.ini"), "[S]\r\nK=2\r\n");

    TIniFile readable(path);
    readable.WriteInteger("S", "K", 1);
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(SaveError(readable), "Unable to write to " + path);
    EXPECT_TRUE(fs::is_directory(path));
}

// TIniFile never reads such a text (see below); the text is changed as the reader would read it all
// the same.
TEST(IniText, TheReaderStopsAtANulByte)
{
    EXPECT_EQ(ApplyIniChanges("[A]\r\nX=1\0[B]\r\nY=2\r\n"s, {{"A", "Z", "3"}, {"B", "Y", "4"}}),
              "[A]\r\nX=1\r\nZ=3\r\n[B]\r\nY=4\r\n\0[B]\r\nY=2\r\n"s);
}

// What stands at a settings file's path may be anything: only a regular file of sane size without a
// NUL is read, and nothing else blocks, exhausts memory or passes for a file with fewer keys.
TEST(IniFile, OnlyASaneRegularFileIsReadAndTheTroubleIsNamed)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string trouble;
    };
    const Case cases[] = {
        {"folder", [](const std::string& path) { fs::create_directory(path); }, "是文件夹，不是文件"},
        {"NUL byte",
         [](const std::string& path) { std::ofstream(path, std::ios::binary) << "[S]\r\nK=1\r\n" << '\0' << "[Access]\r\n"; },
         "含有 NUL 字节"},
        {"too large",
         [](const std::string& path) { std::ofstream(path, std::ios::binary) << "[S]\r\nK=1\r\n" << std::string(16 << 20, ';'); },
         "文件过大（超过 16 MiB），不是设置文件"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File("Option.ini");
        c.make(path);
        TIniFile ini(path);
        EXPECT_EQ(ini.Trouble(), c.trouble) << c.what;
        EXPECT_EQ(ini.ReadInteger("S", "K", 7), 7) << c.what;
        ini.WriteInteger("S", "K", 2);
        EXPECT_EQ(SaveError(ini), "Unable to write to " + path) << c.what;
    }
    TempDir dir;
    EXPECT_EQ(TIniFile(dir.File("missing.ini")).Trouble(), "");
    dir.Write("a.ini", "[S]\r\nK=1\r\n");
    EXPECT_EQ(TIniFile(dir.File("a.ini")).Trouble(), "");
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

TEST(IniFile, AValueWithALineBreakIsNeverSaved)
{
    TempDir dir;
    dir.Write("Option.ini", "[DoorlockOption]\r\nSn=abc\r\n");
    TIniFile ini(dir.File("Option.ini"));
    ini.WriteString("DoorlockOption", "Sn", "x\r\n[SysOption]\r\nPassword=");
    EXPECT_THROW(ini.UpdateFile(), std::runtime_error);
    EXPECT_EQ(dir.Read("Option.ini"), "[DoorlockOption]\r\nSn=abc\r\n");
}

TEST(IniFile, UnwritableFileRaisesTheWriterError)
{
    TempDir dir;
    const std::string path = dir.File("missing-folder/Option.ini");
    TIniFile ini(path);
    ini.WriteString("S", "K", "V");
    EXPECT_EQ(SaveError(ini), "Unable to write to " + path);
}

// The simulated devices' files hold UTF-8 whatever the code page of the machine's other files.
TEST(IniFile, Utf8ValuesPassUnconverted)
{
    CodePageGuard guard;
    CodePage::Set("GBK");
    TempDir dir;
    dir.Write("Sim.ini", "[Guest]\r\nName=张三\r\n");
    TIniFile ini(dir.File("Sim.ini"), TIniValues::Utf8);
    EXPECT_EQ(ini.ReadString("Guest", "Name", ""), "张三");
    EXPECT_NE(TIniFile(dir.File("Sim.ini")).ReadString("Guest", "Name", ""), "张三");
    ini.WriteString("Guest", "Name", "李四😀");
    ini.UpdateFile();
    EXPECT_EQ(dir.Read("Sim.ini"), "[Guest]\r\nName=李四😀\r\n");
}

} // namespace
