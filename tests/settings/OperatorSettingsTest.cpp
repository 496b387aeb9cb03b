// TOperatorSettings on real INI files: where the password and the hotel code come from, where a
// change goes, and that a change is in force only once saved.
#include "settings/OperatorSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/IniFile.h"
#include "server/InterfaceKind.h"
#include "settings/SettingsCheck.h"
#include "support/MemoryLog.h"
#include "support/TempDir.h"

namespace {

const std::string Sn40 = "0123456789ABCDEFGHIJ0123456789abcdefghij";

TEST(OperatorSettings, ValuesComeFromTheOperatorFileFirstThenOptionIniThenTheInstallation)
{
    struct Case {
        const char* what;
        std::string optionIni;
        std::optional<std::string> operatorIni; ///< Operator.ini beside Option.ini; none: no file
        std::optional<std::string> password;
        std::string sn;
        const char* saveFile;
    };
    const Case cases[] = {
        {"nothing at all", "", std::nullopt, "vadiru", "", "Option.ini"},
        {"Option.ini alone", "[SysOption]\r\nPassword=$argon2id$a\r\n[DoorlockOption]\r\nSn=opt\r\n", std::nullopt,
         "$argon2id$a", "opt", "Option.ini"},
        {"a present empty password", "[SysOption]\r\nPassword=\r\n", std::nullopt, "", "", "Option.ini"},
        {"an operator file that holds both",
         "[SysOption]\r\nOperatorFile=Operator.ini\r\nPassword=old\r\n[DoorlockOption]\r\nSn=opt\r\n",
         "[SysOption]\r\nPassword=$argon2id$b\r\n[DoorlockOption]\r\nSn=own\r\n", "$argon2id$b", "own", "Operator.ini"},
        {"an operator file that lacks them",
         "[SysOption]\r\nOperatorFile=Operator.ini\r\nPassword=old\r\n[DoorlockOption]\r\nSn=opt\r\n",
         "[SysOption]\r\n", "old", "opt", "Operator.ini"},
        {"an operator file not there yet", "[SysOption]\r\nOperatorFile=Operator.ini\r\n", std::nullopt, "vadiru", "",
         "Operator.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("Option.ini", c.optionIni);
        if (c.operatorIni)
            dir.Write("Operator.ini", *c.operatorIni);
        TOperatorSettings settings(dir.File("Option.ini"), "vadiru");
        settings.Load();
        EXPECT_EQ(settings.Password(), c.password);
        EXPECT_EQ(settings.Sn(), c.sn);
        EXPECT_EQ(settings.SaveFileName(), dir.File(c.saveFile));
    }

    TempDir dir;
    TOperatorSettings none(dir.File("Option.ini"), std::nullopt);
    none.Load();
    EXPECT_EQ(none.Password(), std::nullopt);
    dir.Write("Option.ini", "[SysOption]\r\nOperatorFile=" + dir.File("elsewhere.ini") + "\r\n");
    none.Load();
    EXPECT_EQ(none.SaveFileName(), dir.File("elsewhere.ini"));
}

// A change writes its one key into the file as it is now: what was edited by hand since start-up
// stays, and with an operator file Option.ini is not touched at all.
TEST(OperatorSettings, AChangeWritesItsOneKeyAndNothingElse)
{
    const std::string handEdited = "; by hand\r\n[SysOption]\r\nDoorlockPortNo=9100\r\nPassword=old\r\n"
                                   "[DoorlockOption]\r\nConfigFilePath=C:\\cfg\r\nSn=old\r\n[Extra]\r\nForeign=yes\r\n";
    {
        TempDir dir;
        dir.Write("Option.ini", "[SysOption]\r\nPassword=old\r\n");
        TOperatorSettings settings(dir.File("Option.ini"), std::nullopt);
        settings.Load();
        dir.Write("Option.ini", handEdited);
        MemoryLog log;
        settings.ChangePassword("$argon2id$new", "窗口", log);
        settings.ChangeSn(Sn40, "127.0.0.1", log);
        std::string expected = handEdited;
        expected.replace(expected.find("Password=old"), 12, "Password=$argon2id$new");
        expected.replace(expected.find("Sn=old"), 6, "Sn=" + Sn40);
        EXPECT_EQ(dir.Read("Option.ini"), expected);
        EXPECT_EQ(settings.Password(), "$argon2id$new");
        EXPECT_EQ(settings.Sn(), Sn40);
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                                   "管理员密码已更改（来自 窗口），保存在 " + dir.File("Option.ini"),
                                   "酒店序列号已更改（来自 127.0.0.1），保存在 " + dir.File("Option.ini"),
                               }));
    }
    TempDir dir;
    const std::string options = handEdited + "[SysOption]\r\nOperatorFile=Operator.ini\r\n";
    dir.Write("Option.ini", options);
    dir.Write("Operator.ini", "; the service's\r\n[DoorlockOption]\r\nSn=own\r\n");
    TOperatorSettings settings(dir.File("Option.ini"), std::nullopt);
    settings.Load();
    MemoryLog log;
    settings.ChangePassword("$argon2id$new", "窗口", log);
    EXPECT_EQ(dir.Read("Option.ini"), options);
    EXPECT_EQ(dir.Read("Operator.ini"), "; the service's\r\n[DoorlockOption]\r\nSn=own\r\n[SysOption]\r\n"
                                        "Password=$argon2id$new\r\n");
    TOperatorSettings again(dir.File("Option.ini"), std::nullopt);
    again.Load();
    EXPECT_EQ(again.Password(), "$argon2id$new");
    EXPECT_EQ(again.Sn(), "own");
}

// A save that fails leaves the old value in force and the file as it was, and the log says so
// without the value.
TEST(OperatorSettings, AChangeThatCannotBeSavedIsNotInForce)
{
    TempDir dir;
    dir.Write("Option.ini", "[SysOption]\r\nOperatorFile=missing/Operator.ini\r\nPassword=old\r\n"
                            "[DoorlockOption]\r\nSn=old\r\n");
    TOperatorSettings settings(dir.File("Option.ini"), std::nullopt);
    settings.Load();
    MemoryLog log;
    const std::string unwritable = "Unable to write to " + dir.File("missing/Operator.ini");
    try {
        settings.ChangePassword("$argon2id$secret-hash", "10.0.0.7", log);
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), unwritable);
    }
    EXPECT_THROW(settings.ChangeSn("x\r\n[SysOption]\r\nPassword=", "窗口", log), std::runtime_error);
    EXPECT_EQ(settings.Password(), "old");
    EXPECT_EQ(settings.Sn(), "old");
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "管理员密码更改失败（来自 10.0.0.7），未生效：" + unwritable);
    EXPECT_TRUE(lines[1].starts_with("酒店序列号更改失败（来自 窗口），未生效：")) << lines[1];
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("secret-hash"), std::string::npos);
    EXPECT_FALSE(dir.Exists("missing"));
}

// Changes on one thread while another reads, as the console's lane and the window's prompt do: under
// ThreadSanitizer a read or write that bypasses the owner's lock is a reported race.
TEST(OperatorSettings, ChangesAndReadsFromOtherThreadsGoThroughOneLock)
{
    TempDir dir;
    TOperatorSettings settings(dir.File("Option.ini"), "vadiru");
    settings.Load();
    std::atomic<bool> changing = true;
    std::thread reader([&] {
        // The reader does nothing else: no file or socket of its own orders it after the writes.
        while (changing) {
            const std::optional<std::string> password = settings.Password();
            const std::string sn = settings.Sn();
            if (!password || (sn != "" && sn != Sn40))
                ADD_FAILURE() << "a value half written";
        }
    });
    MemoryLog log;
    for (int i = 0; i < 20; ++i) {
        settings.ChangePassword("$argon2id$" + std::to_string(i), "窗口", log);
        settings.ChangeSn(Sn40, "127.0.0.1", log);
    }
    changing = false;
    reader.join();
    EXPECT_EQ(settings.Password(), "$argon2id$19");
}

// The password there comes first: a file that cannot be read must not let the one of Option.ini or
// the installation's back in, so nothing starts; a file not there yet is no trouble.
TEST(OperatorSettings, AnOperatorFileThatCannotBeReadStopsTheStart)
{
    TempDir dir;
    dir.Write("Option.ini", "[SysOption]\r\nOperatorFile=Operator.ini\r\n");
    const auto problem = [&dir] {
        return SettingsProblem(dir.File("Option.ini"), dir.File("Setup.ini"), ServedKind(TInterfaceKind::Doorlock));
    };
    EXPECT_EQ(problem(), "");
    std::filesystem::create_directory(dir.File("Operator.ini"));
    EXPECT_EQ(problem(),
              "无法读取设置文件 " + dir.File("Operator.ini") + "：是文件夹，不是文件。改正之前不监听任何端口。");
}

TEST(OperatorSettings, TheInstallationsDefaultPasswordComesFromSetupIni)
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

} // namespace
