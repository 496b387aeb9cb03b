// The socket calls over real loopback connections: bounded sends and receives, connecting, accept
// and what it tells of the peer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/BoundedIo.h"
#include "net/ListeningSocket.h"
#include "net/Poller.h"
#include "net/SocketOptions.h"
#include "net/TcpConnect.h"
#include "net/WakeEvent.h"

#include "LoopbackPair.h"
#include "support/SocketErrors.h"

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

TEST(TcpConnect, ConnectsWithinItsBoundOrSaysWhyNot)
{
    const TSocket listening = BindListeningSocket(0, "127.0.0.1");
    const uint16_t open = BoundPort(listening.Handle());
    const uint16_t closed = BoundPort(BindListeningSocket(0, "127.0.0.1").Handle());
    std::string why = "left over";
    EXPECT_TRUE(ConnectWithin("127.0.0.1", open, 5s, why).Valid());
    EXPECT_EQ(why, "");
    EXPECT_FALSE(ConnectWithin("127.0.0.1", closed, 5s, why).Valid());
    EXPECT_EQ(why, "无法连接：" + SocketErrorText(ConnectionRefused));
    // The system's own lookup, of a name every machine has.
    EXPECT_TRUE(ConnectWithin("localhost", open, 5s, why).Valid()) << why;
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

} // namespace
