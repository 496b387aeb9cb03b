#include "LoopbackPair.h"

#include <stdexcept>

#include "net/ListeningSocket.h"
#include "net/Poller.h"

LoopbackPair::LoopbackPair() : Listening(BindListeningSocket(0, "127.0.0.1"))
{
    Client = std::make_unique<TcpClient>(BoundPort(Listening.Handle()));
    if (WaitFor(Listening.Handle(), TPollFor::Reading, 5000) != TWaitEnd::Ready)
        throw std::runtime_error("the loopback connection did not arrive");
    Accepted = std::move(Accept(Listening.Handle()).Socket);
    if (!Accepted.Valid())
        throw std::runtime_error("the loopback connection was not accepted");
}
