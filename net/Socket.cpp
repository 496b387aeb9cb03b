#include "net/Socket.h"

#include "net/SocketApi.h"

TSocket& TSocket::operator=(TSocket&& other) noexcept
{
    TSocket old(std::exchange(Handle_, other.Release()));
    return *this;
}

std::string TAccepted::Name() const
{
    const std::string host = Address ? Address->ToString() : "?";
    return (Address && !Address->IsV4() ? "[" + host + "]" : host) + ":" + std::to_string(Port);
}

/// The address and port of an AF_INET or AF_INET6 socket address.
TSocketEnd EndOf(const sockaddr_storage& address)
{
    const auto& any = reinterpret_cast<const sockaddr&>(address);
    return {TIpAddress::FromSocketAddress(any), TIpAddress::PortOf(any)};
}

TSocketEnd LocalEnd(TSocketHandle socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? EndOf(address) : TSocketEnd{};
}

TSocketEnd PeerEnd(TSocketHandle socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? EndOf(address) : TSocketEnd{};
}
