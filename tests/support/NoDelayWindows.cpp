#include "support/NoDelay.h"

#include <winsock2.h>
#include <ws2tcpip.h>

bool SendsAtOnce(TSocketHandle socket)
{
    BOOL on = FALSE;
    int length = sizeof on;
    return ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), &length) == 0 && on;
}
