// Starting a TCP connection on POSIX systems.
#include "net/TcpConnect.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>

TSocket StartConnect(const std::string& host, uint16_t port, std::string& why)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        why = std::string("找不到地址：") + ::gai_strerror(lookup);
        return TSocket();
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    TSocket socket(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.Valid()
        || (::connect(socket.Handle(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS)) {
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
