// The listening socket on Windows.
#include "net/ListeningSocket.h"

#include <stdexcept>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/SocketOptions.h"
#include "net/Winsock.h"

TSocket BindListeningSocket(int port, const std::string& address)
{
    if (port < 0 || port > 65535)
        throw std::runtime_error("Invalid port number " + std::to_string(port) + ".");
    const std::optional<TIpAddress> host = TIpAddress::Parse(address.empty() ? "0.0.0.0" : address);
    if (!host)
        throw std::runtime_error("Could not bind socket. " + SocketErrorText(WSAEINVAL));
    sockaddr_storage local{};
    const int length = host->ToSocketAddress(static_cast<uint16_t>(port), local);
    TSocket socket = Winsock::Open(local.ss_family, SOCK_STREAM, IPPROTO_TCP);
    int error = socket.Valid() ? 0 : ::WSAGetLastError();
    if (!error)
        error = ReuseAddress(socket.Handle());
    // Dual-stack, so that "::" means every local address.
    const DWORD no = 0;
    if (!error && local.ss_family == AF_INET6
        && ::setsockopt(socket.Handle(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&no), sizeof no) != 0)
        error = ::WSAGetLastError();
    if (!error && ::bind(socket.Handle(), reinterpret_cast<const sockaddr*>(&local), length) != 0)
        error = ::WSAGetLastError();
    if (!error)
        error = KeepAlive(socket.Handle());
    // SOMAXCONN asks for as long a backlog as the system allows.
    if (!error && ::listen(socket.Handle(), SOMAXCONN) != 0)
        error = ::WSAGetLastError();
    // A port another socket holds exclusively is refused as an access.
    if (error == WSAEADDRINUSE || error == WSAEACCES)
        throw std::runtime_error("Could not bind socket. Address and port are already in use.");
    if (error)
        throw std::runtime_error("Could not bind socket. " + SocketErrorText(error));
    return socket;
}

uint16_t BoundPort(TSocketHandle socket)
{
    return LocalEnd(socket).Port;
}

bool PeersInBacklog(TSocketHandle socket)
{
    // Winsock tells no backlog's length: a listening socket is readable while a peer waits in it.
    WSAPOLLFD listening{socket, POLLRDNORM, 0};
    return ::WSAPoll(&listening, 1, 0) > 0 && (listening.revents & POLLRDNORM) != 0;
}
