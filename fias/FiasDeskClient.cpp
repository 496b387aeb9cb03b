#include "fias/FiasDeskClient.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fias/FiasDesks.h"
#include "net/TcpConnect.h"

namespace {

using Clock = std::chrono::steady_clock;

/// Far more than any DoorResponse: a peer that sends more is no desk.
constexpr size_t MaxResponse = 65536;

std::string Late(std::chrono::milliseconds bound)
{
    const auto count = bound.count();
    const std::string seconds = std::to_string(count / 1000)
                                + (count % 1000 == 0 ? "" : "." + std::to_string(count % 1000 + 1000).substr(1));
    return seconds + " 秒内没有应答";
}

/// Waits until `fd` is ready for `events` or the deadline passes; false on the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd poll{fd, events, 0};
        const int ready = ::poll(&poll, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // the next call on the socket says what is wrong
    }
}

std::string SystemError(int error)
{
    return std::strerror(error);
}

TDeskReply Failed(std::string why)
{
    return {std::nullopt, std::move(why)};
}

} // namespace

TDeskReply AskDesk(const TDesk& desk, const std::string& request, std::chrono::milliseconds bound)
{
    const Clock::time_point deadline = Clock::now() + bound;
    const std::string late = Late(bound);
    std::string why;
    const TDescriptor socket = StartConnect(desk.Host, desk.Port, why);
    if (socket.Fd() < 0)
        return Failed(why);
    if (!WaitFor(socket.Fd(), POLLOUT, deadline))
        return Failed(late);
    if (const int error = ConnectError(socket.Fd()); error != 0)
        return Failed("无法连接：" + SystemError(error));

    const std::string bytes = request + '\0';
    for (size_t sent = 0; sent < bytes.size();) {
        if (!WaitFor(socket.Fd(), POLLOUT, deadline))
            return Failed(late);
        const ssize_t written = ::send(socket.Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return Failed("发送失败：" + SystemError(errno));
        if (written > 0)
            sent += static_cast<size_t>(written);
    }

    std::string received;
    for (;;) {
        const size_t end = received.find('\0');
        if (end != std::string::npos)
            return {received.substr(0, end), ""};
        if (!WaitFor(socket.Fd(), POLLIN, deadline))
            return Failed(late);
        char buffer[4096];
        const ssize_t got = ::recv(socket.Fd(), buffer, sizeof buffer, 0);
        if (got == 0)
            return received.empty() ? Failed("没有应答就断开了连接") : TDeskReply{received, ""};
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return Failed("接收失败：" + SystemError(errno));
        if (got > 0)
            received.append(buffer, static_cast<size_t>(got));
        if (received.size() > MaxResponse)
            return Failed("应答过长");
    }
}
