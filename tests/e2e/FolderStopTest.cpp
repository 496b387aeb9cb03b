// `lockgate --stop [--dir DIR]`, the way scripts and the service's operator stop a headless lockgate
// on Windows: it reaches the lockgate of that folder alone, however the folder is written, returns
// once that one has ended, and says so when none runs there.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "ServerFolder.h"
#include "support/ServerProcess.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"

namespace {

const std::string Served = "门锁接口监听服务器已经启动...\n接口监听服务器已经停止。\n";

/// `lockgate --stop --dir dir`, run to its end.
struct StopCommand {
    explicit StopCommand(const std::string& dir) : Process("lockgate", {"--stop", "--dir", dir}, Output.Path())
    {
        Status = Process.Wait(30000);
    }
    TempDir Output;
    ServerProcess Process;
    int Status = -1;
};

/// The folder as another program may write it: backslashes and upper case.
std::string WrittenOtherwise(std::string dir)
{
    std::replace(dir.begin(), dir.end(), '/', '\\');
    std::transform(dir.begin(), dir.end(), dir.begin(), [](unsigned char c) { return std::toupper(c); });
    return dir;
}

TEST(FolderStop, StopsTheLockgateOfItsFolderAloneAndReturnsOnceItHasEnded)
{
    ServerFolder stopped, other;
    ServerProcess first = stopped.Start();
    ServerProcess second = other.Start();
    ASSERT_TRUE(first.WaitUntilListening(stopped.Port)) << first.Stderr();
    ASSERT_TRUE(second.WaitUntilListening(other.Port)) << second.Stderr();

    const StopCommand stop(WrittenOtherwise(stopped.Dir.Path()));
    EXPECT_EQ(stop.Status, 0) << stop.Process.Stderr();
    // Its run was over when the command returned (the process itself may take a moment to go).
    EXPECT_EQ(first.Wait(2000), 0) << first.Stderr();
    EXPECT_EQ(first.Stdout(), Served);

    const std::optional<std::string> answer = Exchange(other.Port, "<Request type=\"ReadCard\"/>");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("<ResultCode>200</ResultCode>"), std::string::npos) << *answer;
    EXPECT_EQ(second.Stop(SIGTERM), 0);
    EXPECT_EQ(second.Stdout(), Served);
}

TEST(FolderStop, NoneRunningOnTheFolderIsStatusOneWithWhy)
{
    ServerFolder folder;
    const StopCommand never(folder.Dir.Path());
    EXPECT_EQ(never.Status, 1);
    EXPECT_NE(never.Process.Stderr().find("上没有运行的 lockgate"), std::string::npos) << never.Process.Stderr();

    // Nor once the one that ran there has ended.
    ServerProcess server = folder.Start();
    ASSERT_TRUE(server.WaitUntilListening(folder.Port)) << server.Stderr();
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    const StopCommand after(folder.Dir.Path());
    EXPECT_EQ(after.Status, 1) << after.Process.Stdout();
}

// A second lockgate on a folder that one serves would share its stop: it does not start.
TEST(FolderStop, ASecondLockgateOnTheFolderEndsWithStatusOne)
{
    ServerFolder folder;
    ServerProcess holder = folder.Start();
    ASSERT_TRUE(holder.WaitUntilListening(folder.Port)) << holder.Stderr();
    TempDir other;
    ServerProcess second("lockgate", {"--headless", "--dir", folder.Dir.Path()}, other.Path(),
                         {"HOTELLOCK_SIM_FILE=" + folder.Dir.File("EncoderSim.ini")});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Stderr().find("上已经有一个 lockgate 在运行"), std::string::npos) << second.Stderr();
    EXPECT_EQ(second.Stdout(), "");
    EXPECT_EQ(holder.Stop(SIGTERM), 0);
}

} // namespace
