#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LogFileFixture.h"
#include "store/LogFile.h"

namespace {

// A FIFO without a reader would otherwise block every writer; a link could lead to a device.
TEST_F(LogFileTest, FifoFolderOrLinkLosesTheEntryAtOnce)
{
    ASSERT_EQ(::mkfifo(Dir.File("fifo.LOG").c_str(), 0644), 0);
    std::filesystem::create_directory(Dir.File("folder.LOG"));
    std::filesystem::create_symlink("/dev/null", Dir.File("null.LOG"));
    for (const char* name : {"fifo.LOG", "folder.LOG", "null.LOG"}) {
        SCOPED_TRACE(name);
        std::string trouble;
        TLogFile log(Dir.File(name), [&](const std::string&, const std::string& t) { trouble = t; });
        log.WriteLine("lost");
        EXPECT_NE(trouble, "");
    }
    EXPECT_EQ(std::filesystem::status(Dir.File("fifo.LOG")).type(), std::filesystem::file_type::fifo);
}

// An entry the disk takes only in part is taken back, so the next one starts a line of its own.
TEST_F(LogFileTest, EntryThatCannotBeWrittenWholeLeavesNoPart)
{
    TLogFile log(Dir.File("full.LOG"));
    log.WriteLine("first");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file may grow by ten bytes: a disk that fills up in the middle of an entry.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(std::filesystem::file_size(Dir.File("full.LOG")) + 10), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        log.WriteLine("an entry far longer than the room left");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    log.WriteLine("next");
    EXPECT_EQ(Dir.Read("full.LOG"), "2008-05-01 23:59:00 first\r\n2008-05-01 23:59:00 next\r\n");
}

} // namespace
