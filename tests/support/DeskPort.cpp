#include "support/DeskPort.h"

#include <chrono>
#include <span>

#include "net/BoundedIo.h"
#include "net/ListeningSocket.h"
#include "net/Poller.h"

using namespace std::chrono_literals;

DeskPort::DeskPort(std::function<std::optional<std::string>(const std::string&)> serve)
    : Serve_(std::move(serve)), Listening_(BindListeningSocket(0, "127.0.0.1"))
{
    Port = BoundPort(Listening_.Handle());
    Thread_ = std::thread([this] { Run(); });
}

DeskPort::~DeskPort()
{
    Stop_.Set();
    Thread_.join();
}

void DeskPort::Run()
{
    while (WaitFor(Listening_.Handle(), TPollFor::Reading, -1, &Stop_) == TWaitEnd::Ready) {
        TAccepted peer = Accept(Listening_.Handle());
        if (peer.State != TAccepted::TState::Taken)
            continue;
        std::string request;
        char c = 0;
        while (ReceiveWithin(peer.Socket.Handle(), std::span(&c, 1), 10s, &Stop_).State == TIoResult::TState::Moved
               && c != '\0')
            request += c;
        if (Silent) {
            Silenced_.push_back(std::move(peer.Socket));
            continue;
        }
        if (const std::optional<std::string> answer = Serve_(request))
            SendAll(peer.Socket.Handle(), std::string_view(answer->c_str(), answer->size() + 1), 10s, &Stop_);
    }
}
