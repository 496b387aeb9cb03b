// The socket calls where Windows differs: its address reuse is port sharing, which the listening
// socket must never allow.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/ListeningSocket.h"
#include "net/Winsock.h"

namespace {

TEST(SocketOptions, AListeningPortIsNeverSharedWithAnotherSocket)
{
    const TSocket listening = BindListeningSocket(0, "127.0.0.1");
    const uint16_t port = BoundPort(listening.Handle());
    EXPECT_THROW(BindListeningSocket(port, "127.0.0.1"), std::runtime_error);

    // Another program's socket that asks to share the port.
    ASSERT_EQ(Winsock::Start(), 0);
    const TSocket other(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const BOOL yes = TRUE;
    ASSERT_EQ(::setsockopt(other.Handle(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes),
              0);
    sockaddr_storage address{};
    const int length = TIpAddress::Parse("127.0.0.1")->ToSocketAddress(port, address);
    EXPECT_NE(::bind(other.Handle(), reinterpret_cast<const sockaddr*>(&address), length), 0)
        << "a socket took the port from the running listener";
}

} // namespace
