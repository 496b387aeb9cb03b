// Socket handles are kernel handles, multiples of four: the low ones a test process uses are
// looked at, a handle that is no socket failing at once.
#include "AcceptedSockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

std::vector<TSocketHandle> AcceptedSockets(uint16_t port)
{
    std::vector<TSocketHandle> accepted;
    for (TSocketHandle handle = 4; handle < 65536; handle += 4) {
        int type = 0;
        int length = sizeof type;
        if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) != 0
            || type != SOCK_STREAM)
            continue;
        if (LocalEnd(handle).Port == port && PeerEnd(handle).Address)
            accepted.push_back(handle);
    }
    return accepted;
}

bool SendsAtOnce(TSocketHandle socket)
{
    BOOL on = FALSE;
    int length = sizeof on;
    return ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), &length) == 0 && on;
}
