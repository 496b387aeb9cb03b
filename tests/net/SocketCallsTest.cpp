// The socket calls over real loopback connections: bounded sends and receives, connecting, accept
// and what it tells of the peer, the shutdown that wakes a waiting thread, address reuse.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

#include "net/BoundedIo.h"
#include "net/ListeningSocket.h"
#include "net/Poller.h"
#include "net/SocketOptions.h"
#include "net/TcpConnect.h"
#include "net/WakeEvent.h"

#include "LoopbackPair.h"

namespace {

using namespace std::chrono_literals;
using TState = TIoResult::TState;

/// More than a loopback connection's buffers hold while its peer does not read.
const std::string Big(8 << 20, 'a');

TEST(BoundedIo, SendAllFinishesForAReaderAndOtherwiseSaysWhatStoppedIt)
{
    {
        LoopbackPair pair;
        std::optional<std::string> received;
        std::thread reader([&] { received = pair.Client->ReceiveAll(); });
        const TIoResult sent = SendAll(pair.Accepted.Handle(), Big, 10s);
        pair.Accepted.Close();
        reader.join();
        EXPECT_EQ(sent.State, TState::Moved);
        EXPECT_EQ(sent.Bytes, Big.size());
        EXPECT_EQ(received.value_or("").size(), Big.size());
    }
    TWakeEvent stop;
    const struct {
        const char* peer;
        bool stopped;
        TState state;
    } cases[] = {
        {"does not read", false, TState::Late},
        {"does not read", true, TState::Stopped},
        {"has gone", false, TState::Failed},
    };
    for (const auto& c : cases) {
        LoopbackPair pair;
        if (std::string(c.peer) == "has gone")
            pair.Client.reset();
        if (c.stopped)
            stop.Set();
        else
            stop.Clear();
        EXPECT_EQ(SendAll(pair.Accepted.Handle(), Big, c.stopped ? 10s : 200ms, &stop).State, c.state)
            << "peer " << c.peer << (c.stopped ? ", stopped" : "");
    }
}

// The link's last word: a stop cuts the waits short, not what the buffer takes at once.
TEST(BoundedIo, WhatFitsIsSentEvenAfterAStop)
{
    LoopbackPair pair;
    TWakeEvent stop;
    stop.Set();
    EXPECT_EQ(SendAll(pair.Accepted.Handle(), "LE|", 10s, &stop).State, TState::Moved);
    pair.Accepted.Close();
    EXPECT_EQ(pair.Client->ReceiveAll(), "LE|");
}

TEST(BoundedIo, ReceiveWithinGivesWhatArrivesOrSaysLateOrClosed)
{
    LoopbackPair pair;
    char buffer[16];
    pair.Client->Send("abc");
    const TIoResult received = ReceiveWithin(pair.Accepted.Handle(), buffer, 5s);
    ASSERT_EQ(received.State, TState::Moved);
    EXPECT_EQ(std::string(buffer, received.Bytes), "abc");
    EXPECT_EQ(ReceiveWithin(pair.Accepted.Handle(), buffer, 100ms).State, TState::Late);
    pair.Client->ShutdownSend();
    EXPECT_EQ(ReceiveWithin(pair.Accepted.Handle(), buffer, 5s).State, TState::Closed);
}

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
    EXPECT_EQ(received.State, TState::Closed);
}

TEST(TcpConnect, ConnectsWithinItsBoundOrSaysWhyNot)
{
    const TSocket listening = BindListeningSocket(0, "127.0.0.1");
    const uint16_t open = BoundPort(listening.Handle());
    const uint16_t closed = BoundPort(BindListeningSocket(0, "127.0.0.1").Handle());
    std::string why = "left over";
    EXPECT_TRUE(ConnectWithin("127.0.0.1", open, 5s, why).Valid());
    EXPECT_EQ(why, "");
    EXPECT_FALSE(ConnectWithin("127.0.0.1", closed, 5s, why).Valid());
    EXPECT_EQ(why, "无法连接：Connection refused");
    // A stop wins over a connection that is there: the link's thread ends at once.
    TWakeEvent stop;
    stop.Set();
    EXPECT_FALSE(ConnectWithin("127.0.0.1", open, 5s, why, &stop).Valid());
    EXPECT_EQ(why, "");
}

TEST(SocketCalls, AcceptNamesThePeerOrSaysWhyItTookNone)
{
    const TSocket listening = BindListeningSocket(0, "127.0.0.1");
    EXPECT_EQ(Accept(listening.Handle()).State, TAccepted::TState::NoneWaiting);
    EXPECT_EQ(PeerAddress(listening.Handle()), "?");

    TcpClient client(BoundPort(listening.Handle()));
    ASSERT_EQ(WaitFor(listening.Handle(), TPollFor::Reading, 5000), TWaitEnd::Ready);
    const TAccepted accepted = Accept(listening.Handle());
    ASSERT_EQ(accepted.State, TAccepted::TState::Taken);
    EXPECT_NE(accepted.Port, 0);
    EXPECT_EQ(accepted.Name(), "127.0.0.1:" + std::to_string(accepted.Port));
    EXPECT_EQ(PeerAddress(accepted.Socket.Handle()), "127.0.0.1");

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

TEST(SocketCalls, AnIpv6PeerIsNamedInBrackets)
{
    if (!HasIpv6Loopback())
        GTEST_SKIP() << "this machine has no IPv6 loopback address ::1";
    const TSocket listening = BindListeningSocket(0, "::1");
    TcpClient client("", "::1", BoundPort(listening.Handle()));
    ASSERT_EQ(WaitFor(listening.Handle(), TPollFor::Reading, 5000), TWaitEnd::Ready);
    const TAccepted accepted = Accept(listening.Handle());
    EXPECT_EQ(accepted.Name(), "[::1]:" + std::to_string(accepted.Port));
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
