#include "tools/lockctl/Exchange.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include "tools/lockctl/Socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// A server that keeps talking cannot keep us forever.
constexpr size_t MaxResponseBytes = 16 * 1024 * 1024;

std::string Seconds(std::chrono::milliseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

std::string Reason(int error)
{
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS)
        return "timed out";
    return std::strerror(error);
}

bool SetTimeouts(int fd, std::chrono::milliseconds timeout)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    // On Linux the send time-out also bounds a blocking connect.
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0
           && setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

/// Sends the request and its end mark in one call where the socket takes it all.
int SendRequest(int fd, std::string_view request)
{
    static const char EndMark = '\0';
    iovec parts[2] = {{const_cast<char*>(request.data()), request.size()}, {const_cast<char*>(&EndMark), 1}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    size_t left = request.size() + 1;
    while (left > 0) {
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        left -= static_cast<size_t>(sent);
        // Skip what went out; the iovecs are walked forward.
        size_t done = static_cast<size_t>(sent);
        while (done > 0 && message.msg_iovlen > 0) {
            const size_t step = std::min(done, message.msg_iov->iov_len);
            message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + step;
            message.msg_iov->iov_len -= step;
            done -= step;
            if (message.msg_iov->iov_len == 0) {
                ++message.msg_iov;
                --message.msg_iovlen;
            }
        }
    }
    return 0;
}

} // namespace

TExchangeResult Exchange(const TEndpoint& endpoint, std::string_view request, std::chrono::milliseconds timeout)
{
    TExchangeResult result;
    result.Started = Clock::now();
    TSocket socket(::socket(endpoint.Address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.Valid() || !SetTimeouts(socket.Fd(), timeout)) {
        result.Status = TExchangeStatus::ConnectFailed;
        result.Error = Reason(errno);
        return result;
    }
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&endpoint.Address), endpoint.Length) != 0) {
        result.Status = TExchangeStatus::ConnectFailed;
        result.Error = Reason(errno);
        return result;
    }
    const int sendError = SendRequest(socket.Fd(), request);

    // The answer as a whole is bounded too, not only each wait: a trickling server cannot hold us.
    const Clock::time_point deadline = result.Started + 2 * timeout;
    char chunk[4096];
    int readError = 0;
    while (Clock::now() < deadline) {
        const ssize_t n = ::recv(socket.Fd(), chunk, sizeof chunk, 0);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            readError = errno;
            break;
        }
        const size_t before = result.Received.size();
        result.Received.append(chunk, static_cast<size_t>(n));
        if (result.EndMark == std::string::npos) {
            result.Answered = Clock::now();
            if (const void* mark = std::memchr(chunk, '\0', static_cast<size_t>(n)))
                result.EndMark = before + static_cast<size_t>(static_cast<const char*>(mark) - chunk);
        }
        if (result.Received.size() > MaxResponseBytes)
            break;
    }

    if (!result.Received.empty()) {
        result.Status = TExchangeStatus::Answered;
        return result;
    }
    result.Status = TExchangeStatus::NoResponse;
    if (readError == EAGAIN || readError == EWOULDBLOCK)
        result.Error = "no response within " + Seconds(timeout);
    else if (sendError != 0)
        result.Error = "the server closed the connection without answering (" + Reason(sendError)
                       + " while sending the request)";
    else if (readError != 0)
        result.Error = "the server closed the connection without answering (" + Reason(readError) + ")";
    else
        result.Error = "the server closed the connection without answering";
    return result;
}
