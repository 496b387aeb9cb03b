// The loopback client on POSIX systems.
#include "support/TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/// A socket address of `text` (IPv4 or IPv6) and `port`; throws for anything else.
sockaddr_storage SocketAddress(const std::string& text, uint16_t port, socklen_t& length)
{
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        throw std::runtime_error("not an address: " + text);
    }
    return storage;
}

} // namespace

TcpClient::TcpClient(uint16_t port) : TcpClient("", "127.0.0.1", port) {}

TcpClient::TcpClient(const std::string& from, const std::string& to, uint16_t port)
{
    socklen_t remoteLength = 0;
    socklen_t localLength = 0;
    const sockaddr_storage remote = SocketAddress(to, port, remoteLength);
    const sockaddr_storage local = from.empty() ? sockaddr_storage{} : SocketAddress(from, 0, localLength);
    Socket_ = ::socket(remote.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = from.empty() || ::bind(Socket_, reinterpret_cast<const sockaddr*>(&local), localLength) == 0;
    if (Socket_ < 0 || !bound || ::connect(Socket_, reinterpret_cast<const sockaddr*>(&remote), remoteLength) != 0) {
        if (Socket_ >= 0)
            ::close(Socket_);
        throw std::runtime_error("cannot connect" + (from.empty() ? "" : " from " + from) + " to " + to + " port "
                                 + std::to_string(port));
    }
}

TcpClient::~TcpClient()
{
    ::close(Socket_);
}

void TcpClient::Send(std::string_view bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(Socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the server may close while we send; the caller checks the answer
        sent += static_cast<size_t>(n);
    }
}

void TcpClient::ShutdownSend()
{
    ::shutdown(Socket_, SHUT_WR);
}

std::optional<std::string> TcpClient::ReceiveAll(int timeoutMs)
{
    std::string received;
    for (;;) {
        pollfd p{Socket_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(Socket_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return received;
        received.append(buffer, static_cast<size_t>(n));
    }
}

bool HasIpv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}
