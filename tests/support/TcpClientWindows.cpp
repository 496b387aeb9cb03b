// The loopback client on Windows.
#include "support/TcpClient.h"

#include <stdexcept>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/IpAddress.h"
#include "net/Winsock.h"

namespace {

/// A socket address of `text` (IPv4 or IPv6) and `port`; throws for anything else.
sockaddr_storage SocketAddress(const std::string& text, uint16_t port, int& length)
{
    const std::optional<TIpAddress> address = TIpAddress::Parse(text);
    if (!address)
        throw std::runtime_error("not an address: " + text);
    sockaddr_storage storage{};
    length = address->ToSocketAddress(port, storage);
    return storage;
}

} // namespace

TcpClient::TcpClient(uint16_t port) : TcpClient("", "127.0.0.1", port) {}

TcpClient::TcpClient(const std::string& from, const std::string& to, uint16_t port)
{
    int remoteLength = 0;
    int localLength = 0;
    const sockaddr_storage remote = SocketAddress(to, port, remoteLength);
    const sockaddr_storage local = from.empty() ? sockaddr_storage{} : SocketAddress(from, 0, localLength);
    if (Winsock::Start() == 0)
        Socket_ = ::socket(remote.ss_family, SOCK_STREAM, IPPROTO_TCP);
    const bool bound = from.empty() || ::bind(Socket_, reinterpret_cast<const sockaddr*>(&local), localLength) == 0;
    if (Socket_ == NoSocket || !bound
        || ::connect(Socket_, reinterpret_cast<const sockaddr*>(&remote), remoteLength) != 0) {
        if (Socket_ != NoSocket)
            ::closesocket(Socket_);
        throw std::runtime_error("cannot connect" + (from.empty() ? "" : " from " + from) + " to " + to + " port "
                                 + std::to_string(port));
    }
}

TcpClient::~TcpClient()
{
    ::closesocket(Socket_);
}

void TcpClient::Send(std::string_view bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = ::send(Socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0)
            return; // the server may close while we send; the caller checks the answer
        sent += static_cast<size_t>(n);
    }
}

void TcpClient::ShutdownSend()
{
    ::shutdown(Socket_, SD_SEND);
}

std::optional<std::string> TcpClient::ReceiveAll(int timeoutMs)
{
    std::string received;
    for (;;) {
        WSAPOLLFD p{Socket_, POLLRDNORM, 0};
        if (::WSAPoll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        char buffer[4096];
        const int n = ::recv(Socket_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return received;
        received.append(buffer, static_cast<size_t>(n));
    }
}

bool HasIpv6Loopback()
{
    if (Winsock::Start() != 0)
        return false;
    const SOCKET socket = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::closesocket(socket);
    return bound;
}
