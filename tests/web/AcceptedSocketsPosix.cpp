// Descriptors are small numbers: every one below the process's limit is looked at.
#include "AcceptedSockets.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<TSocketHandle> AcceptedSockets(uint16_t port)
{
    std::vector<TSocketHandle> accepted;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 0; fd < limit && fd < 65536; ++fd) {
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
            continue;
        if (LocalEnd(fd).Port == port && PeerEnd(fd).Address)
            accepted.push_back(fd);
    }
    return accepted;
}

bool SendsAtOnce(TSocketHandle socket)
{
    int on = 0;
    socklen_t length = sizeof on;
    return ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}
