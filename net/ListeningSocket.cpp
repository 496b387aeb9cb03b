#include "net/ListeningSocket.h"

#include <cerrno>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <utility>

#include <asio.hpp>

namespace {

// The kernel caps it at net.core.somaxconn. A short backlog makes a burst of peers wait a second
// or more in SYN retries.
constexpr int Backlog = 65535;
// A peer that vanished without a word is given up after about two minutes of silence.
constexpr int KeepAliveIdleSeconds = 60;
constexpr int KeepAliveIntervalSeconds = 10;
constexpr int KeepAliveProbes = 6;

} // namespace

int KeepAlive(int fd)
{
    const std::pair<int, int> options[] = {{SOL_SOCKET, SO_KEEPALIVE},
                                           {IPPROTO_TCP, TCP_KEEPIDLE},
                                           {IPPROTO_TCP, TCP_KEEPINTVL},
                                           {IPPROTO_TCP, TCP_KEEPCNT}};
    const int values[] = {1, KeepAliveIdleSeconds, KeepAliveIntervalSeconds, KeepAliveProbes};
    for (size_t i = 0; i < std::size(values); ++i)
        if (::setsockopt(fd, options[i].first, options[i].second, &values[i], sizeof values[i]) != 0)
            return errno;
    return 0;
}

int BindListeningSocket(int port, const std::string& address)
{
    if (port < 0 || port > 65535)
        throw std::runtime_error("Invalid port number " + std::to_string(port) + ".");
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    asio::error_code error;
    const asio::ip::address host =
        address.empty() ? asio::ip::address_v4::any() : asio::ip::make_address(address, error);
    const asio::ip::tcp::endpoint local(host, static_cast<uint16_t>(port));
    if (!error)
        acceptor.open(local.protocol(), error);
    if (!error)
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    // Dual-stack whatever the system's default, so that "::" means every local address.
    if (!error && host.is_v6())
        acceptor.set_option(asio::ip::v6_only(false), error);
    if (!error)
        acceptor.bind(local, error);
    if (!error)
        error = asio::error_code(KeepAlive(acceptor.native_handle()), asio::system_category());
    if (!error)
        acceptor.listen(Backlog, error);
    if (!error)
        acceptor.non_blocking(true, error);
    if (error == asio::error::address_in_use)
        throw std::runtime_error("Could not bind socket. Address and port are already in use.");
    if (error)
        throw std::runtime_error("Could not bind socket. " + error.message());
    return acceptor.release();
}

uint16_t BoundPort(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
}

bool PeersInBacklog(int fd)
{
    // On a listening socket the kernel reports its accept queue's length here.
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_unacked > 0;
}
