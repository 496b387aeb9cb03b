// TOperatorSettings where POSIX decides: permission bits, and the Linux package's paths.
#include "settings/OperatorSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/MemoryLog.h"
#include "support/TempDir.h"

namespace {

// The rename of a save needs only the folder's permission: a settings file the process may not
// write stays as it is, and stays its owner's, although the folder is writable.
TEST(OperatorSettings, AFileThatMayNotBeWrittenIsNeverReplaced)
{
    TempDir dir;
    const std::string content = "[SysOption]\r\nPassword=old\r\n";
    dir.Write("Option.ini", content);
    ASSERT_EQ(::chmod(dir.File("Option.ini").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root may write whatever the permissions say: save as nobody.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        TOperatorSettings settings(dir.File("Option.ini"), std::nullopt);
        settings.Load();
        MemoryLog log;
        try {
            settings.ChangePassword("$argon2id$new", "窗口", log);
        } catch (const std::runtime_error&) {
            ::_exit(settings.Password() == "old" ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved, 2: in force although not saved, 3: could not leave root";
    EXPECT_EQ(dir.Read("Option.ini"), content);
    struct stat file {};
    ASSERT_EQ(::stat(dir.File("Option.ini").c_str(), &file), 0);
    EXPECT_EQ(file.st_uid, ::geteuid());
    EXPECT_EQ(file.st_mode & 07777, 0444u);
}

// The package's service saves its changes where it may write, never in its root-owned Option.ini.
TEST(OperatorSettings, ThePackageSavesChangesInTheServicesOwnFile)
{
    TOperatorSettings package(LOCKGATE_SOURCE_DIR "/packaging/Option.ini", std::nullopt);
    package.Load();
    EXPECT_EQ(package.SaveFileName(), "/var/lib/lockgate/Operator.ini");
}

} // namespace
