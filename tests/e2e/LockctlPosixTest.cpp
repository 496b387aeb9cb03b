// lockctl's reference server, the Linux benchmark's yardstick, and a request read from standard input.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "LockctlRun.h"
#include "support/ServerProcess.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"

namespace {

/// `lockctl reference-server` on a free port, stopped with SIGTERM.
class ReferenceServer {
public:
    ReferenceServer()
        : Port(FreeLoopbackPort()),
          Process("lockctl", {"reference-server", "--port", std::to_string(Port)}, Dir.Path())
    {
        EXPECT_TRUE(Process.WaitUntilListening(Port)) << Process.Stderr();
    }
    ~ReferenceServer() { EXPECT_EQ(Process.Stop(SIGTERM), 0); }

    TempDir Dir;
    const uint16_t Port;
    ServerProcess Process;
};

/// Makes `path` the standard input of the children started while the object lives.
class StdinFrom {
public:
    explicit StdinFrom(const std::string& path) : Saved_(::dup(STDIN_FILENO))
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    ~StdinFrom()
    {
        ::dup2(Saved_, STDIN_FILENO);
        ::close(Saved_);
    }

private:
    int Saved_;
};

TEST(LockctlBench, ReferenceServerAnswersAtOnceAndBenchReportsOnItsLastLine)
{
    ReferenceServer server;
    EXPECT_EQ(Lockctl({"read"}, server.Port).Status, 0);
    // The same size limit as lockgate: 16384 bytes before the end mark, not one more.
    EXPECT_EQ(Exchange(server.Port, std::string(16384, ' ') + "<a/>").value_or("").size(), 0u);
    const std::optional<std::string> longest = Exchange(server.Port, std::string(16384, ' '));
    ASSERT_TRUE(longest.has_value());
    EXPECT_NE(longest->find("<ResultCode>200</ResultCode>"), std::string::npos);
    EXPECT_EQ(longest->find('\0'), longest->size() - 1);

    const std::vector<std::string> args = {"bench", "--type", "ReadCard", "--clients", "4", "--requests", "400"};
    const LockctlRun run = Lockctl(args, server.Port);
    EXPECT_EQ(run.Status, 0) << Describe(args, run);
    EXPECT_TRUE(std::regex_match(run.LastLine(), BenchLastLine)) << run.Out;
    EXPECT_NE(run.LastLine().find(" errors=0"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("400 requests answered 200"), std::string::npos) << run.Out;
}

TEST(LockctlClient, SendsARequestFromStandardInput)
{
    ReferenceServer server;
    TempDir dir;
    dir.Write("stdin", "<Request type=\"ReadCard\"/>");
    const StdinFrom stdinFrom(dir.File("stdin"));
    const LockctlRun run = Lockctl({"send", "-"}, server.Port);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "ResultCode:    200\nResultMessage: 读卡成功\nCardNo:        1\n");
}

} // namespace
