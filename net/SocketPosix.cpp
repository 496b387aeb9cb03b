// The socket calls on POSIX systems.
#include "net/Socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/SocketApi.h"

namespace {

/// What a send or receive that returned `result` did.
TIoResult Outcome(ssize_t result)
{
    if (result > 0)
        return {TIoResult::TState::Moved, static_cast<size_t>(result)};
    if (result == 0)
        return {TIoResult::TState::Closed};
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return {TIoResult::TState::NotNow};
    return {TIoResult::TState::Failed, 0, errno};
}

} // namespace

void TSocket::Close()
{
    if (Valid())
        ::close(Release());
}

TIoResult ReceiveSome(TSocketHandle socket, std::span<char> into)
{
    ssize_t result = 0;
    do
        result = ::recv(socket, into.data(), into.size(), 0);
    while (result < 0 && errno == EINTR);
    return Outcome(result);
}

TIoResult SendSome(TSocketHandle socket, std::string_view bytes)
{
    ssize_t result = 0;
    do
        result = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    while (result < 0 && errno == EINTR);
    if (result == 0) // only of nothing: a send never tells a close
        return {TIoResult::TState::Moved};
    return Outcome(result);
}

TAccepted Accept(TSocketHandle listening)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    TAccepted accepted;
    accepted.Socket = TSocket(
        ::accept4(listening, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!accepted.Socket.Valid()) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED)
            accepted.State = TAccepted::TState::NoneWaiting;
        else if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
            accepted.State = TAccepted::TState::OutOfResources;
        return accepted;
    }
    accepted.State = TAccepted::TState::Taken;
    const TSocketEnd peer = EndOf(address);
    accepted.Address = peer.Address;
    accepted.Port = peer.Port;
    return accepted;
}

int MakeNonBlocking(TSocketHandle socket)
{
    const int flags = ::fcntl(socket, F_GETFL);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : errno;
}

std::string PeerAddress(TSocketHandle socket)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return "?";
    const std::optional<TIpAddress> address = TIpAddress::FromSocketAddress(reinterpret_cast<const sockaddr&>(peer));
    return address ? address->ToString() : "?";
}

void ShutDown(TSocketHandle socket)
{
    ::shutdown(socket, SHUT_RDWR);
}

std::string SocketErrorText(int error)
{
    return std::strerror(error);
}
