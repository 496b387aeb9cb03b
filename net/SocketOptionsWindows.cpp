// Socket options on Windows.
#include "net/SocketOptions.h"

#include <iterator>
#include <winsock2.h>
#include <ws2tcpip.h>

// After Winsock's own, which it needs.
#include <mstcpip.h>

namespace {

// A peer that vanished without a word is given up after about two minutes of silence.
constexpr DWORD KeepAliveIdleSeconds = 60;
constexpr DWORD KeepAliveIntervalSeconds = 10;
constexpr DWORD KeepAliveProbes = 6;

// Windows 10 version 1709's per-socket probe options, which MinGW's headers do not name yet.
constexpr int TcpKeepIdle = 3;
constexpr int TcpKeepCount = 16;
constexpr int TcpKeepInterval = 17;

int Set(TSocketHandle socket, int level, int option, DWORD value)
{
    return ::setsockopt(socket, level, option, reinterpret_cast<const char*>(&value), sizeof value) == 0
               ? 0
               : ::WSAGetLastError();
}

/// The probes' timing the older way, where the TCP_KEEP* options are refused (Windows before 10
/// version 1709, wine): the count of probes is then the system's.
void KeepAliveTimes(TSocketHandle socket)
{
    tcp_keepalive times{1, KeepAliveIdleSeconds * 1000, KeepAliveIntervalSeconds * 1000};
    DWORD returned = 0;
    (void)::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &times, sizeof times, nullptr, 0, &returned, nullptr, nullptr);
}

} // namespace

int ReuseAddress(TSocketHandle socket)
{
    // Windows' SO_REUSEADDR lets a second server take the port from a running one: the exclusive
    // option is the one that keeps it ours.
    return Set(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, TRUE);
}

int KeepAlive(TSocketHandle socket)
{
    if (const int error = Set(socket, SOL_SOCKET, SO_KEEPALIVE, TRUE))
        return error;
    const int options[] = {TcpKeepIdle, TcpKeepInterval, TcpKeepCount};
    const DWORD values[] = {KeepAliveIdleSeconds, KeepAliveIntervalSeconds, KeepAliveProbes};
    for (size_t i = 0; i < std::size(values); ++i)
        if (Set(socket, IPPROTO_TCP, options[i], values[i]) != 0) {
            // Probes at the system's pace would give a peer up after hours: the older way instead.
            KeepAliveTimes(socket);
            break;
        }
    return 0;
}

int NoDelay(TSocketHandle socket)
{
    return Set(socket, IPPROTO_TCP, TCP_NODELAY, TRUE);
}

void ResetOnClose(TSocketHandle socket)
{
    const linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
}
