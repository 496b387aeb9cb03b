// The socket calls where they are POSIX's own: running out of descriptors, the shutdown that ends
// another thread's wait (Winsock's waits go on after one), and address reuse as Linux has it.
#include <gtest/gtest.h>

#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

#include "net/BoundedIo.h"
#include "net/ListeningSocket.h"
#include "net/Poller.h"
#include "net/SocketOptions.h"

#include "LoopbackPair.h"

namespace {

using namespace std::chrono_literals;

// The PostgreSQL watchdog's way out of a statement that hangs: a thread waiting on the socket
// returns.
TEST(BoundedIo, AShutDownEndsAWaitOnTheSocket)
{
    LoopbackPair pair;
    TIoResult received;
    std::thread waiting([&] {
        char buffer[16];
        received = ReceiveWithin(pair.Accepted.Handle(), buffer, 10s);
    });
    ShutDown(pair.Accepted.Handle());
    waiting.join();
    EXPECT_EQ(received.State, TIoResult::TState::Closed);
}

TEST(SocketCalls, OutOfDescriptorsAcceptSaysSoAndTakesThePeerLater)
{
    const TSocket listening = BindListeningSocket(0, "127.0.0.1");
    // Out of descriptors: the listener and the link pause instead of trying again at once.
    TcpClient waiting(BoundPort(listening.Handle()));
    ASSERT_EQ(WaitFor(listening.Handle(), TPollFor::Reading, 5000), TWaitEnd::Ready);
    rlimit ours{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
    const rlimit none{0, ours.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const TAccepted::TState refused = Accept(listening.Handle()).State;
    ::setrlimit(RLIMIT_NOFILE, &ours);
    EXPECT_EQ(refused, TAccepted::TState::OutOfResources);
    EXPECT_EQ(Accept(listening.Handle()).State, TAccepted::TState::Taken);
}

/// A TCP socket bound to 127.0.0.1:port (0: any free port), with address reuse or without;
/// invalid when the bind fails.
TSocket BoundTo(uint16_t port, bool reuse)
{
    TSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (reuse && ReuseAddress(socket.Handle()) != 0)
        ADD_FAILURE() << "address reuse was refused";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(socket.Handle(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return TSocket();
    return socket;
}

// What the web console asks of its socket: a restart binds at once while the last run's
// connections wait out their close, but no second server binds the port beside a running one.
TEST(SocketOptions, AddressReuseRebindsAtOnceButNeverSharesThePort)
{
    TSocket first = BoundTo(0, true);
    ASSERT_TRUE(first.Valid());
    const uint16_t port = BoundPort(first.Handle());
    ASSERT_EQ(::listen(first.Handle(), 4), 0);
    EXPECT_FALSE(BoundTo(port, true).Valid()) << "a second server bound a port in use";

    // A connection this side closes first waits out its close on the port.
    auto client = std::make_unique<TcpClient>(port);
    ASSERT_EQ(WaitFor(first.Handle(), TPollFor::Reading, 5000), TWaitEnd::Ready);
    TSocket accepted = std::move(Accept(first.Handle()).Socket);
    accepted.Close();
    EXPECT_TRUE(client->ClosedByServer());
    client.reset();
    first.Close();
    ASSERT_FALSE(BoundTo(port, false).Valid()) << "no connection waits out its close: nothing is tested";

    TSocket restarted = BoundTo(port, true);
    ASSERT_TRUE(restarted.Valid()) << "a restart could not bind its port";
    EXPECT_EQ(::listen(restarted.Handle(), 4), 0);
}

} // namespace
