#include "server/DeskClient.h"

#include "net/BoundedIo.h"
#include "net/TcpConnect.h"
#include "settings/DeskList.h"

namespace {

using Clock = std::chrono::steady_clock;

/// Far more than any DoorResponse: a peer that sends more is no desk.
constexpr size_t MaxResponse = 65536;

TDeskReply Failed(std::string why)
{
    return {std::nullopt, std::move(why)};
}

} // namespace

TDeskReply AskDesk(const TDesk& desk, const std::string& request, std::chrono::milliseconds bound,
                   const TWakeEvent* stop)
{
    const Clock::time_point deadline = Clock::now() + bound;
    const std::string late = NoAnswerWithin(bound);
    std::string why;
    const TSocket socket = ConnectWithin(desk.Host, desk.Port, bound, why, stop);
    if (!socket.Valid())
        return Failed(why);

    const TIoResult sent = SendAll(socket.Handle(), request + '\0', TimeLeft(deadline), stop);
    if (sent.State == TIoResult::TState::Stopped)
        return Failed("");
    if (sent.State == TIoResult::TState::Late)
        return Failed(late);
    if (sent.State != TIoResult::TState::Moved)
        return Failed("发送失败：" + SocketErrorText(sent.Error));

    std::string received;
    for (;;) {
        const size_t end = received.find('\0');
        if (end != std::string::npos)
            return {received.substr(0, end), ""};
        char buffer[4096];
        const TIoResult got = ReceiveWithin(socket.Handle(), buffer, TimeLeft(deadline), stop);
        if (got.State == TIoResult::TState::Stopped)
            return Failed("");
        if (got.State == TIoResult::TState::Late)
            return Failed(late);
        if (got.State == TIoResult::TState::Closed)
            return received.empty() ? Failed("没有应答就断开了连接") : TDeskReply{received, ""};
        if (got.State != TIoResult::TState::Moved)
            return Failed("接收失败：" + SocketErrorText(got.Error));
        received.append(buffer, got.Bytes);
        if (received.size() > MaxResponse)
            return Failed("应答过长");
    }
}
