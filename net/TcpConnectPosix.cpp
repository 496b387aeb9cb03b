// Looking names up and starting TCP connections on POSIX systems.
#include "net/TcpConnect.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

std::vector<TIpAddress> SystemLookup(const std::string& host, std::string& why)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (lookup != 0) {
        why = std::string("找不到地址：") + ::gai_strerror(lookup);
        return {};
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    std::vector<TIpAddress> all;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
        if (const std::optional<TIpAddress> address = TIpAddress::FromSocketAddress(*entry->ai_addr))
            all.push_back(*address);
    if (all.empty())
        why = "找不到地址：" + host + " 没有 IP 地址";
    return all;
}

TSocket StartConnect(const TIpAddress& address, uint16_t port, std::string& why)
{
    sockaddr_storage storage{};
    const auto length = static_cast<socklen_t>(address.ToSocketAddress(port, storage));
    TSocket socket(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.Valid()
        || (::connect(socket.Handle(), reinterpret_cast<const sockaddr*>(&storage), length) != 0
            && errno != EINPROGRESS)) {
        why = "无法连接：" + SocketErrorText(errno);
        return TSocket();
    }
    return socket;
}

int ConnectError(TSocketHandle socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}
