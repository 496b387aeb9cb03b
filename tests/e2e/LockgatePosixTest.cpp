// A headless lockgate where only POSIX shows it: signals during start-up, a FIFO, the open-file
// limit, a taken port (on Windows the folder's claim comes first), settings files that are devices.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include "base/Clock.h"
#include "ServerFolder.h"
#include "support/ServerProcess.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// A stop asked for while start-up is still under way (here: held at the encoder's lock, before
// anything listens) is taken once serving, as a clean stop, rather than killing the process half way.
TEST(Headless, AStopDuringStartUpIsACleanStop)
{
    ServerFolder folder;
    const std::string lock = folder.Dir.File("EncoderSim.ini.lock");
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ServerProcess server = folder.Start();
    // The record store's line comes before the encoder is opened, where start-up now waits.
    for (int i = 0; i < 1000 && folder.Log().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(folder.Log().empty());
    ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
    std::this_thread::sleep_for(100ms);
    ::close(held);
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_EQ(server.Stdout(), "门锁接口监听服务器已经启动...\n接口监听服务器已经停止。\n");
}

// A FIFO at the log's path would block every request on opening it; the service goes on without a
// log and says so on standard error, once.
TEST(Headless, LogThatCannotBeWrittenNeitherBlocksNorGoesUnsaid)
{
    ServerFolder folder;
    const std::string log = folder.Dir.File(FormatCompactDate(Clock::Now()) + ".LOG");
    ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
    ServerProcess server = folder.Start();
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();
    EXPECT_EQ(Exchange(folder.Port, "<Request type=\"ReadCard\"/>"), ReadCardAnswer);
    EXPECT_EQ(Exchange(folder.Port, "<Request type=\"ReadCard\"/>"), ReadCardAnswer);
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    const std::string report = "lockgate: log entries are lost: cannot write " + log + ": ";
    const std::string stderrText = server.Stderr();
    EXPECT_EQ(stderrText.find(report), 0u) << stderrText;
    EXPECT_EQ(stderrText.find(report, 1), std::string::npos) << "reported more than once: " << stderrText;
}

// Each idle peer holds a descriptor, so the service takes all the system allows it.
TEST(Headless, RaisesItsOpenFileLimitToTheHardLimit)
{
    rlimit ours{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
    // Started with the common default, as a service often is.
    const rlimit lowered{std::min<rlim_t>(1024, ours.rlim_max), ours.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    ServerFolder folder;
    ServerProcess server = folder.Start();
    ::setrlimit(RLIMIT_NOFILE, &ours);
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();

    std::ifstream limits("/proc/" + std::to_string(server.Pid()) + "/limits");
    std::string line;
    while (std::getline(limits, line) && !line.starts_with("Max open files")) {}
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, std::to_string(ours.rlim_max)) << line;
    EXPECT_EQ(hard, std::to_string(ours.rlim_max)) << line;
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(Headless, TakenPortEndsWithStatusOne)
{
    ServerFolder folder;
    ServerProcess holder = folder.Start();
    ASSERT_TRUE(holder.WaitUntilListening(folder.Port));
    TempDir other;
    ServerProcess second("lockgate", {"--headless", "--dir", folder.Dir.Path()}, other.Path(),
                         {"HOTELLOCK_SIM_FILE=" + folder.Dir.File("EncoderSim.ini")});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(second.Stderr(), "Could not bind socket. Address and port are already in use.\n");
    EXPECT_EQ(holder.Stop(SIGTERM), 0);
}

// Settings files that are devices: reading one would never end or block start-up.
TEST(Headless, SettingsThatAreDevicesEndWithStatusOne)
{
    const auto options = [](const ServerFolder& f) { return f.Dir.File("Option.ini"); };
    ExpectSettingsRefused({
        {"endless device",
         [&](const ServerFolder& f) {
             std::filesystem::remove(options(f));
             std::filesystem::create_symlink("/dev/zero", options(f));
         },
         "：不是普通文件。"},
        {"FIFO",
         [&](const ServerFolder& f) {
             std::filesystem::remove(options(f));
             ::mkfifo(options(f).c_str(), 0600);
         },
         "：不是普通文件。"},
    });
}

} // namespace
