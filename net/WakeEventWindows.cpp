// The wake-up event on Windows: a UDP socket on 127.0.0.1 connected to itself, readable while the
// one byte a Set sends waits in it; no datagram from elsewhere reaches a connected socket.
#include "net/WakeEvent.h"

#include <mutex>
#include <system_error>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/Winsock.h"

namespace {

/// How long a byte sent to the socket itself may take through the loopback: far longer than it does.
constexpr int ArrivalMs = 5000;

/// Waits up to `timeoutMs` for `socket` to be readable; whether it is.
bool Readable(TSocketHandle socket, int timeoutMs)
{
    WSAPOLLFD event{socket, POLLRDNORM, 0};
    return ::WSAPoll(&event, 1, timeoutMs) > 0;
}

} // namespace

struct TWakeEvent::TState {
    TSocket Socket;
    std::mutex Mutex;
    bool IsSet = false;
};

TWakeEvent::TWakeEvent() : State_(std::make_unique<TState>())
{
    TSocket socket = Winsock::Open(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof self;
    auto* address = reinterpret_cast<sockaddr*>(&self);
    if (!socket.Valid() || ::bind(socket.Handle(), address, length) != 0
        || ::getsockname(socket.Handle(), address, &length) != 0 || ::connect(socket.Handle(), address, length) != 0)
        throw std::system_error(::WSAGetLastError(), std::system_category(), "wake socket");
    State_->Socket = std::move(socket);
}

TWakeEvent::~TWakeEvent() = default;

void TWakeEvent::Set()
{
    std::lock_guard lock(State_->Mutex);
    if (State_->IsSet)
        return;
    const char one = 1;
    if (::send(Handle(), &one, 1, 0) != 1)
        return;
    State_->IsSet = true;
    // Returns once the byte is there, so that every wait after the Set hears it.
    Readable(Handle(), ArrivalMs);
}

void TWakeEvent::Clear()
{
    std::lock_guard lock(State_->Mutex);
    if (!State_->IsSet)
        return;
    char byte = 0;
    (void)::recv(Handle(), &byte, 1, 0);
    State_->IsSet = false;
}

bool TWakeEvent::SetWithin(int timeoutMs) const
{
    {
        std::lock_guard lock(State_->Mutex);
        if (State_->IsSet)
            return true;
    }
    return Readable(Handle(), timeoutMs);
}

TSocketHandle TWakeEvent::Handle() const
{
    return State_->Socket.Handle();
}
