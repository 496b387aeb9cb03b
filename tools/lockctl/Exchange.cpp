#include "tools/lockctl/Exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "net/BoundedIo.h"
#include "net/Poller.h"
#include "net/TcpConnect.h"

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

/// Connects the socket whose connect is under way within `timeout`: empty when connected, else why not.
std::string AwaitConnect(TSocketHandle socket, std::chrono::milliseconds timeout)
{
    if (WaitFor(socket, TPollFor::Writing, static_cast<int>(timeout.count())) != TWaitEnd::Ready)
        return "timed out";
    const int error = ConnectError(socket);
    return error == 0 ? std::string() : SocketErrorText(error);
}

/// Why a send or receive that ended as `io` did not move the bytes.
std::string Reason(const TIoResult& io)
{
    return io.State == TIoResult::TState::Late ? "timed out" : SocketErrorText(io.Error);
}

} // namespace

TExchangeResult Exchange(const TEndpoint& endpoint, std::string_view request, std::chrono::milliseconds timeout)
{
    TExchangeResult result;
    result.Started = Clock::now();
    TSocket socket = StartConnect(endpoint.Address, endpoint.Port, result.Error);
    if (socket.Valid())
        result.Error = AwaitConnect(socket.Handle(), timeout);
    if (!result.Error.empty()) {
        result.Status = TExchangeStatus::ConnectFailed;
        return result;
    }
    // The request and its end mark in one send where the socket takes it all.
    std::string bytes;
    bytes.reserve(request.size() + 1);
    bytes.append(request).push_back('\0');
    const TIoResult sent = SendAll(socket.Handle(), bytes, timeout);

    // The answer as a whole is bounded too, not only each wait: a trickling server cannot hold us.
    const Clock::time_point deadline = result.Started + 2 * timeout;
    char chunk[4096];
    TIoResult received{TIoResult::TState::Closed};
    for (;;) {
        const std::chrono::milliseconds left = TimeLeft(deadline);
        if (left.count() <= 0)
            break;
        received = ReceiveWithin(socket.Handle(), chunk, std::min(timeout, left));
        if (received.State != TIoResult::TState::Moved)
            break;
        const size_t before = result.Received.size();
        result.Received.append(chunk, received.Bytes);
        if (result.EndMark == std::string::npos) {
            result.Answered = Clock::now();
            if (const void* mark = std::memchr(chunk, '\0', received.Bytes))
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
    if (received.State == TIoResult::TState::Late)
        result.Error = "no response within " + Seconds(timeout);
    else if (sent.State != TIoResult::TState::Moved)
        result.Error = "the server closed the connection without answering (" + Reason(sent)
                       + " while sending the request)";
    else if (received.State == TIoResult::TState::Failed)
        result.Error = "the server closed the connection without answering (" + Reason(received) + ")";
    else
        result.Error = "the server closed the connection without answering";
    return result;
}
