#include "net/Socket.h"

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
