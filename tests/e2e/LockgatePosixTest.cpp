// A headless lockgate where only POSIX shows it: signals during start-up, a FIFO, the open-file
// limit, a taken port (on Windows the folder's claim comes first), settings files that are devices.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Settings that cannot be read or used let nobody in rather than everybody: nothing listens, and
// standard error names the file and what is wrong with it.
TEST(Headless, SettingsThatCannotBeUsedEndWithStatusOne)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const ServerFolder&)> prepare;
        std::string expected;
    };
    const auto options = [](const ServerFolder& f) { return f.Dir.File("Option.ini"); };
    const auto withPort = [](const char* port) {
        return [port](const ServerFolder& f) {
            f.Dir.Write("Option.ini", "[SysOption]\r\nDoorlockPortNo=" + std::string(port) + "\r\n");
        };
    };
    const Case cases[] = {
        {"access entry",
         [](const ServerFolder& f) {
             f.Dir.Write("Option.ini", "[SysOption]\r\nDoorlockPortNo=" + std::to_string(f.Port)
                                           + "\r\n[Access]\r\nAllowedPeers=127.0.0.1, 10.0.1.0/33\r\n");
         },
         " 中的 [Access] AllowedPeers：\"10.0.1.0/33\"的前缀长度不是 0 到 32 的整数。"},
        {"folder",
         [&](const ServerFolder& f) {
             fs::remove(options(f));
             fs::create_directory(options(f));
         },
         "：是文件夹，不是文件。"},
        {"NUL byte",
         [](const ServerFolder& f) {
             // The reader would stop at the NUL and drop [Access].
             f.Dir.Write("Option.ini", "[SysOption]\r\nDoorlockPortNo=" + std::to_string(f.Port) + std::string(1, '\0')
                                           + "\r\n[Access]\r\nAllowedPeers=::1\r\n");
         },
         "：含有 NUL 字节。"},
        {"endless device",
         [&](const ServerFolder& f) {
             fs::remove(options(f));
             fs::create_symlink("/dev/zero", options(f));
         },
         "：不是普通文件。"},
        {"FIFO",
         [&](const ServerFolder& f) {
             fs::remove(options(f));
             ::mkfifo(options(f).c_str(), 0600);
         },
         "：不是普通文件。"},
        {"fraction", withPort("19116.5"),
         " 中的 [SysOption] DoorlockPortNo：\"19116.5\" 不是 1 到 65535 之间的端口号。"},
        {"trailing text", withPort("19116 abc"), "\"19116 abc\" 不是 1 到 65535 之间的端口号。"},
        {"huge", withPort("99999999999999999999"), "\"99999999999999999999\" 不是 1 到 65535 之间的端口号。"},
        {"zero", withPort("0"), "\"0\" 不是 1 到 65535 之间的端口号。"},
        {"past the last", withPort("65536"), "\"65536\" 不是 1 到 65535 之间的端口号。"},
    };
    for (const Case& c : cases) {
        ServerFolder folder;
        c.prepare(folder);
        ServerProcess server = folder.Start();
        EXPECT_EQ(server.Wait(), 1) << c.what;
        const std::string error = server.Stderr();
        EXPECT_NE(error.find(folder.Dir.File("Option.ini")), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("改正之前不监听任何端口。\n"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(server.Stdout(), "") << c.what;
    }
}

} // namespace
