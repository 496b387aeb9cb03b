#include "net/TcpConnect.h"

#include "net/BoundedIo.h"
#include "net/Poller.h"

TSocket ConnectWithin(const std::string& host, uint16_t port, std::chrono::milliseconds bound, std::string& why,
                      const TWakeEvent* stop)
{
    why.clear();
    TSocket socket = StartConnect(host, port, why);
    if (!socket.Valid())
        return socket;
    switch (WaitFor(socket.Handle(), TPollFor::Writing, static_cast<int>(bound.count()), stop)) {
    case TWaitEnd::Stopped:
        return TSocket();
    case TWaitEnd::Late:
        why = NoAnswerWithin(bound);
        return TSocket();
    case TWaitEnd::Ready:
        break;
    }
    if (const int error = ConnectError(socket.Handle()); error != 0) {
        why = "无法连接：" + SocketErrorText(error);
        return TSocket();
    }
    return socket;
}
