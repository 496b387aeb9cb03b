// A notify service manager (systemd's Type=notify) hears READY=1 only once requests can be served.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ServerFolder.h"
#include "support/ServerProcess.h"
#include "support/TcpClient.h"
#include "support/TempDir.h"

namespace {

/// The datagram socket a service manager listens on, in a temporary folder.
class NotifySocket {
public:
    NotifySocket() : Path_(Dir_.File("notify"))
    {
        Fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (Fd_ < 0 || Path_.size() >= sizeof address.sun_path)
            throw std::runtime_error("cannot make a notify socket at " + Path_);
        Path_.copy(address.sun_path, Path_.size());
        if (::bind(Fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind the notify socket " + Path_);
    }
    ~NotifySocket() { ::close(Fd_); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    std::string Env() const { return "NOTIFY_SOCKET=" + Path_; }

    /// The next message; nullopt when none came within `timeoutMs`.
    std::optional<std::string> Receive(int timeoutMs) const
    {
        pollfd ready{Fd_, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1)
            return std::nullopt;
        char buffer[4096];
        const ssize_t size = ::recv(Fd_, buffer, sizeof buffer, 0);
        return size < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, size));
    }

private:
    TempDir Dir_;
    std::string Path_;
    int Fd_ = -1;
};

TEST(ServiceReadiness, ReadyOnlyWhenTheListenerServesAndStoppingAtTheEnd)
{
    const NotifySocket manager;
    ServerFolder folder;
    ServerProcess server = folder.Start({}, {manager.Env()});

    ASSERT_EQ(manager.Receive(10000), "READY=1") << server.Stderr();
    // Nothing waited for between the message and the request: the port must already be bound.
    const std::optional<std::string> answer = Exchange(folder.Port, "<Request type=\"ReadCard\"/>");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("<ResultCode>200</ResultCode>"), std::string::npos) << *answer;

    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_EQ(manager.Receive(0), "STOPPING=1");
    EXPECT_EQ(manager.Receive(0), std::nullopt);
}

TEST(ServiceReadiness, TakenPortIsNeverReported)
{
    ServerFolder folder;
    ServerProcess holder = folder.Start();
    ASSERT_TRUE(holder.WaitUntilListening(folder.Port)) << holder.Stderr();

    const NotifySocket manager;
    TempDir other;
    ServerProcess second("lockgate", {"--headless", "--dir", folder.Dir.Path()}, other.Path(),
                         {"HOTELLOCK_SIM_FILE=" + folder.Dir.File("EncoderSim.ini"), manager.Env()});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Stderr().find("already in use"), std::string::npos) << second.Stderr();
    // The process has ended: anything it sent is already queued.
    EXPECT_EQ(manager.Receive(0), std::nullopt);
    EXPECT_EQ(holder.Stop(SIGTERM), 0);
}

} // namespace
