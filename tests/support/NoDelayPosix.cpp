#include "support/NoDelay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

bool SendsAtOnce(TSocketHandle socket)
{
    int on = 0;
    socklen_t length = sizeof on;
    return ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}
