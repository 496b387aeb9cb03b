#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include "base/IniFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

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

TEST(IniFile, SaveReplacesALinksTargetAndKeepsItsMode)
{
    TempDir dir;
    fs::create_directory(dir.File("conf"));
    dir.Write("conf/Option.ini", "[S]\r\nK=1\r\n");
    // Not 0600, which a temporary file has anyway.
    fs::permissions(dir.File("conf/Option.ini"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("conf/Option.ini", dir.File("Option.ini"));

    TIniFile ini(dir.File("Option.ini"));
    ini.WriteInteger("S", "K", 2);
    ini.UpdateFile();

    EXPECT_TRUE(fs::is_symlink(dir.File("Option.ini")));
    EXPECT_EQ(fs::read_symlink(dir.File("Option.ini")), "conf/Option.ini");
    EXPECT_EQ(dir.Read("conf/Option.ini"), "[S]\r\nK=2\r\n");
    struct stat target {};
    ASSERT_EQ(::stat(dir.File("conf/Option.ini").c_str(), &target), 0);
    EXPECT_EQ(target.st_mode & 07777, 0640u);
    // No temporary file left in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("conf")), fs::directory_iterator()), 1);
}

TEST(IniFile, ANewFileIsNotReadableByEveryone)
{
    TempDir dir;
    TIniFile ini(dir.File("Option.ini"));
    ini.WriteString("SysOption", "Password", "$argon2id$...");
    ini.UpdateFile();
    struct stat made {};
    ASSERT_EQ(::stat(dir.File("Option.ini").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0640u);
}

// What stands at a settings file's path may be a FIFO or a device: neither blocks the reader or
// passes for a file.
TEST(IniFile, AFifoOrADeviceIsNoFileToRead)
{
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"FIFO without a writer", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"endless device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("Option.ini");
        c.make(path);
        TIniFile ini(path);
        EXPECT_EQ(ini.Trouble(), "不是普通文件") << c.what;
        EXPECT_EQ(ini.ReadInteger("S", "K", 7), 7) << c.what;
        ini.WriteInteger("S", "K", 2);
        EXPECT_EQ(SaveError(ini), "Unable to write to " + path) << c.what;
    }
}

} // namespace
