// Socket options on Linux.
#include "net/SocketOptions.h"

#include <cerrno>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <utility>

namespace {

// A peer that vanished without a word is given up after about two minutes of silence.
constexpr int KeepAliveIdleSeconds = 60;
constexpr int KeepAliveIntervalSeconds = 10;
constexpr int KeepAliveProbes = 6;

} // namespace

int ReuseAddress(TSocketHandle socket)
{
    const int yes = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 ? 0 : errno;
}

int KeepAlive(TSocketHandle socket)
{
    const std::pair<int, int> options[] = {{SOL_SOCKET, SO_KEEPALIVE},
                                           {IPPROTO_TCP, TCP_KEEPIDLE},
                                           {IPPROTO_TCP, TCP_KEEPINTVL},
                                           {IPPROTO_TCP, TCP_KEEPCNT}};
    const int values[] = {1, KeepAliveIdleSeconds, KeepAliveIntervalSeconds, KeepAliveProbes};
    for (size_t i = 0; i < std::size(values); ++i)
        if (::setsockopt(socket, options[i].first, options[i].second, &values[i], sizeof values[i]) != 0)
            return errno;
    return 0;
}

int NoDelay(TSocketHandle socket)
{
    const int yes = 1;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) == 0 ? 0 : errno;
}

void ResetOnClose(TSocketHandle socket)
{
    const linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}
