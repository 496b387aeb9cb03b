// Connecting within one bound to every address a name gives, which may refuse or go unanswered, and
// out of descriptors. The lookups are the test's own; the addresses are real loopback ones, which
// Linux's backlog leaves unanswered.
#include "net/TcpConnect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "net/ListeningSocket.h"
#include "support/TcpClient.h"

namespace {

using namespace std::chrono_literals;

TIpAddress Address(const char* text)
{
    return *TIpAddress::Parse(text);
}

/// A lookup that gives `addresses`, as a resolver would.
TNameLookup Gives(std::vector<TIpAddress> addresses)
{
    return [addresses](const std::string&, std::string&) { return addresses; };
}

/// A listening socket at `address`:`port` whose backlog is full: a connection to it is never
/// answered, as with a host that drops what it is sent.
class Unanswering {
public:
    Unanswering(const char* address, uint16_t port) : Listening_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &at.sin_addr);
        const int on = 1;
        ::setsockopt(Listening_.Handle(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        Bound = ::bind(Listening_.Handle(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0
                && ::listen(Listening_.Handle(), 0) == 0;
        // The one connection a backlog of 0 takes; every later one waits unanswered.
        std::string why;
        Filler_ = StartConnect(Address(address), port, why);
        std::this_thread::sleep_for(50ms);
    }
    bool Bound = false;

private:
    TSocket Listening_;
    TSocket Filler_;
};

TEST(TcpConnect, ANameIsTriedAtEveryAddressItHasWithinTheOneBound)
{
    const TSocket listening = BindListeningSocket(0, "127.0.0.1");
    const uint16_t port = BoundPort(listening.Handle());
    const Unanswering silent("127.0.0.2", port);
    ASSERT_TRUE(silent.Bound);
    struct Row {
        const char* name;
        std::vector<TIpAddress> addresses;
    };
    std::vector<Row> rows{
        {"the first refuses", {Address("127.0.0.3"), Address("127.0.0.1")}},
        {"the first does not answer", {Address("127.0.0.2"), Address("127.0.0.1")}},
        {"the first two fail each their way", {Address("127.0.0.2"), Address("127.0.0.3"), Address("127.0.0.1")}},
    };
    // A name that gives ::1 first, where nothing listens, must still reach a server on 127.0.0.1.
    if (HasIpv6Loopback())
        rows.push_back({"IPv6 loopback first", {Address("::1"), Address("127.0.0.1")}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string why = "left over";
        EXPECT_TRUE(ConnectWithin("pms.example", port, 5s, why, nullptr, Gives(row.addresses)).Valid()) << why;
        EXPECT_EQ(why, "");
    }

    std::string why;
    EXPECT_FALSE(ConnectWithin("pms.example", port, 5s, why, nullptr, Gives({Address("127.0.0.3")})).Valid());
    EXPECT_EQ(why, "无法连接：Connection refused");
    EXPECT_FALSE(ConnectWithin("pms.example", port, 300ms, why, nullptr, Gives({Address("127.0.0.2")})).Valid());
    EXPECT_EQ(why, "0.300 秒内没有应答");
}

// Out of descriptors, an attempt fails and says why; nothing is thrown at the link's thread.
TEST(TcpConnect, OutOfDescriptorsIsAFailedAttemptNotAThrow)
{
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        while (::open("/dev/null", O_RDONLY) >= 0) {}
        try {
            std::string named, numeric;
            const bool failed =
                !ConnectWithin("pms.example", 1, 1s, named, nullptr, Gives({Address("127.0.0.1")})).Valid()
                && !ConnectWithin("127.0.0.1", 1, 1s, numeric).Valid();
            ::_exit(failed && !named.empty() && !numeric.empty() ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no reason given, 2: thrown";
}

} // namespace
