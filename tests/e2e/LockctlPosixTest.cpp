// lockctl's reference server, the Linux benchmark's yardstick, a request read from standard input,
// and connections that hang in a full backlog.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

/// A loopback listener that never accepts, its backlog full: the handshake of a further connection
/// goes unanswered, as with a host that has gone, and the system retries it for minutes.
class FullBacklog {
public:
    FullBacklog() : Listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(Listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(Listener_, 0);
        ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &length);
        Port = ntohs(address.sin_port);
        for (int& client : Clients_) {
            client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // Until the handshakes that fit are done.
        usleep(200 * 1000);
    }
    ~FullBacklog()
    {
        for (const int client : Clients_)
            ::close(client);
        ::close(Listener_);
    }

    uint16_t Port = 0;

private:
    int Listener_;
    int Clients_[4];
};

TEST(LockctlClient, ConnectionsThatHangEndWithTheirTimeout)
{
    const FullBacklog backlog;
    const std::string port = std::to_string(backlog.Port);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--port", port, "read", "--timeout", "1"},
             {"fias", "KZ", "--port", port, "--timeout", "1"},
         }) {
        const auto started = std::chrono::steady_clock::now();
        const LockctlRun run = Lockctl(args, 0);
        EXPECT_EQ(run.Status, 3) << Describe(args, run);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << Describe(args, run);
    }
}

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
