#include "net/TcpConnect.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>

TDescriptor StartConnect(const std::string& host, uint16_t port, std::string& why)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        why = std::string("找不到地址：") + ::gai_strerror(lookup);
        return TDescriptor(-1);
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    TDescriptor socket(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.Fd() < 0 || (::connect(socket.Fd(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS)) {
        why = std::string("无法连接：") + std::strerror(errno);
        return TDescriptor(-1);
    }
    return socket;
}

int ConnectError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}
